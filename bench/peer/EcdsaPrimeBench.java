// ECDSA sign and verify in Bouncy Castle on P-256, P-384 and P-521, for comparison with
// ecdsa_prime_bench in the same sitting:
//
//   java -cp /usr/share/java/bcprov.jar bench/peer/EcdsaPrimeBench.java [curve ...]
//
// Each figure is the median of five one-second rounds after two seconds of warm-up, on one
// thread, over a digest of the curve's size (0x5A bytes). Like OpenSSL's figures, these leave
// out the building of the key objects, which ecdsa_prime_bench counts.
import java.math.BigInteger;
import java.security.SecureRandom;
import java.util.Arrays;
import java.util.List;
import org.bouncycastle.asn1.x9.X9ECParameters;
import org.bouncycastle.crypto.AsymmetricCipherKeyPair;
import org.bouncycastle.crypto.ec.CustomNamedCurves;
import org.bouncycastle.crypto.generators.ECKeyPairGenerator;
import org.bouncycastle.crypto.params.ECDomainParameters;
import org.bouncycastle.crypto.params.ECKeyGenerationParameters;
import org.bouncycastle.crypto.params.ParametersWithRandom;
import org.bouncycastle.crypto.signers.ECDSASigner;

public class EcdsaPrimeBench {
  interface Op {
    void run();
  }

  static double perSecond(Op op, double seconds) {
    long count = 0;
    final long start = System.nanoTime();
    final long end = start + (long) (seconds * 1e9);
    long now;
    do {
      for (int i = 0; i < 16; ++i) op.run();
      count += 16;
      now = System.nanoTime();
    } while (now < end);
    return count / ((now - start) / 1e9);
  }

  static double median(Op op) {
    perSecond(op, 2.0);  // warm-up: the JIT compiles the hot paths
    double[] rounds = new double[5];
    for (int i = 0; i < rounds.length; ++i) rounds[i] = perSecond(op, 1.0);
    Arrays.sort(rounds);
    return rounds[rounds.length / 2];
  }

  public static void main(String[] args) {
    List<String> curves = args.length > 0 ? Arrays.asList(args) : List.of("P-256", "P-384", "P-521");
    final SecureRandom random = new SecureRandom();
    System.out.println("curve  sign/s     verify/s   (Bouncy Castle ECDSASigner)");
    for (String name : curves) {
      final X9ECParameters x9 = CustomNamedCurves.getByName(name);
      final ECDomainParameters params =
          new ECDomainParameters(x9.getCurve(), x9.getG(), x9.getN(), x9.getH());
      final ECKeyPairGenerator gen = new ECKeyPairGenerator();
      gen.init(new ECKeyGenerationParameters(params, random));
      final AsymmetricCipherKeyPair pair = gen.generateKeyPair();
      final ECDSASigner signer = new ECDSASigner();
      signer.init(true, new ParametersWithRandom(pair.getPrivate(), random));
      final ECDSASigner verifier = new ECDSASigner();
      verifier.init(false, pair.getPublic());
      final byte[] digest = new byte[(x9.getCurve().getFieldSize() + 7) / 8];
      Arrays.fill(digest, (byte) 0x5A);
      final BigInteger[] sig = signer.generateSignature(digest);
      if (!verifier.verifySignature(digest, sig[0], sig[1]))
        throw new IllegalStateException("own signature does not verify");
      final double sign = median(() -> signer.generateSignature(digest));
      final double verify = median(() -> {
        if (!verifier.verifySignature(digest, sig[0], sig[1])) throw new IllegalStateException();
      });
      System.out.printf("%-6s %-10.0f %-10.0f%n", name, sign, verify);
    }
  }
}
