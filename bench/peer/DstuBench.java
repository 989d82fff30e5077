// DSTU 4145 sign and verify in Bouncy Castle on the curves of the DSTU table that gf2m_bench
// measures (index 0: 163 bits, 6: 257 bits, 9: 431 bits), for comparison in the same sitting:
//
//   java -cp /usr/share/java/bcprov.jar bench/peer/DstuBench.java [curve ...]
//
// Each figure is the median of five one-second rounds after two seconds of warm-up, on one
// thread, with a 32-byte digest of 0x42 bytes as gf2m_bench uses.
import java.math.BigInteger;
import java.security.SecureRandom;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import org.bouncycastle.asn1.ASN1ObjectIdentifier;
import org.bouncycastle.asn1.ua.DSTU4145NamedCurves;
import org.bouncycastle.crypto.AsymmetricCipherKeyPair;
import org.bouncycastle.crypto.generators.ECKeyPairGenerator;
import org.bouncycastle.crypto.params.ECDomainParameters;
import org.bouncycastle.crypto.params.ECKeyGenerationParameters;
import org.bouncycastle.crypto.params.ECPrivateKeyParameters;
import org.bouncycastle.crypto.params.ECPublicKeyParameters;
import org.bouncycastle.crypto.params.ParametersWithRandom;
import org.bouncycastle.crypto.signers.DSTU4145Signer;

public class DstuBench {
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
    List<Integer> curves = new ArrayList<>();
    for (String a : args) curves.add(Integer.parseInt(a));
    if (curves.isEmpty()) curves = List.of(0, 6, 9);
    final ASN1ObjectIdentifier[] oids = DSTU4145NamedCurves.getOIDs();
    final SecureRandom random = new SecureRandom();
    final byte[] digest = new byte[32];
    Arrays.fill(digest, (byte) 0x42);
    System.out.println("curve  bits  sign/s     verify/s   (Bouncy Castle DSTU4145Signer)");
    for (int index : curves) {
      final ECDomainParameters params = DSTU4145NamedCurves.getByOID(oids[index]);
      final ECKeyPairGenerator gen = new ECKeyPairGenerator();
      gen.init(new ECKeyGenerationParameters(params, random));
      final AsymmetricCipherKeyPair pair = gen.generateKeyPair();
      final ECPrivateKeyParameters priv = (ECPrivateKeyParameters) pair.getPrivate();
      // The standard's public key is Q = -d P; the generic generator gives d P.
      final ECPublicKeyParameters pub = new ECPublicKeyParameters(
          ((ECPublicKeyParameters) pair.getPublic()).getQ().negate(), params);
      final DSTU4145Signer signer = new DSTU4145Signer();
      signer.init(true, new ParametersWithRandom(priv, random));
      final DSTU4145Signer verifier = new DSTU4145Signer();
      verifier.init(false, pub);
      final BigInteger[] sig = signer.generateSignature(digest);
      if (!verifier.verifySignature(digest, sig[0], sig[1]))
        throw new IllegalStateException("own signature does not verify");
      final double sign = median(() -> signer.generateSignature(digest));
      final double verify = median(() -> {
        if (!verifier.verifySignature(digest, sig[0], sig[1])) throw new IllegalStateException();
      });
      System.out.printf("%-6d %-5d %-10.0f %-10.0f%n", index, params.getCurve().getFieldSize(),
          sign, verify);
    }
  }
}
