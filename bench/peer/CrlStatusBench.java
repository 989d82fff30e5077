// What verifystatuscrl does per call, done with Bouncy Castle (Debian libbcprov-java, provider
// "BC"), on the very lists crl_status_bench measures: that benchmark writes them with
// --write-inputs=DIR, and this program reads DIR. Per call, as bench/peer/crl_status_peer.c does
// with OpenSSL: decode the certificate, its issuer and the list from bytes (BC's
// CertificateFactory), check the list's signature with the issuer's public key (X509CRL.verify
// with BC's own signature classes: ECDSA with SHA-256, or DSTU 4145 with GOST 34.311 under the
// little-endian identifier 1.2.804.2.1.1.1.1.3.1.1 and the key's S-box), look the certificate's
// serial up, read the entry's reason code and compare nextUpdate with the present time.
// Everything is decoded afresh on every call.
//
//   crl_status_bench --write-inputs=DIR --benchmark_filter=^$
//   taskset -c 11 java -Xmx6g -cp /usr/share/java/bcprov.jar bench/peer/CrlStatusBench.java DIR \
//       [--warmup=SECONDS] [--repetitions=N] [dstu_1000 p256_10 ...]
//
// Without names it measures every list found in DIR. Before timing, each list is checked: the
// call must find the certificate revoked with keyCompromise, and the same list with one byte of
// its signed body changed (the cRLNumber's last byte, still valid DER) must fail the signature
// check, so the figure is known to include a real verification. Each item is then run for
// --warmup seconds (3 by default) so that the JIT has compiled the paths, and timed in
// --repetitions rounds (5) of at least one second and one call; the figure printed is the
// best round's mean, in microseconds a call, with the median round beside it.
import java.io.ByteArrayInputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.security.GeneralSecurityException;
import java.security.Provider;
import java.security.PublicKey;
import java.security.cert.CRLException;
import java.security.cert.CertificateException;
import java.security.cert.CertificateFactory;
import java.security.cert.X509CRL;
import java.security.cert.X509CRLEntry;
import java.security.cert.X509Certificate;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Date;
import java.util.List;
import org.bouncycastle.asn1.ASN1Enumerated;
import org.bouncycastle.asn1.ASN1OctetString;
import org.bouncycastle.jce.provider.BouncyCastleProvider;

public class CrlStatusBench {
  static final Provider BC = new BouncyCastleProvider();
  static final String REASON_CODE = "2.5.29.21";

  final CertificateFactory factory;

  CrlStatusBench() throws GeneralSecurityException {
    factory = CertificateFactory.getInstance("X.509", BC);
  }

  // The statuses of verifystatuscrl: 0 good (reason -1), 1 revoked (its reason code, 0 without
  // one), 2 on hold (6), -1 the list is not current, -2 the signature does not verify, -3 an
  // input does not decode.
  int status(byte[] cert, byte[] crl, byte[] issuer, int[] reason) {
    final X509Certificate c, i;
    final X509CRL l;
    try {
      c = (X509Certificate) factory.generateCertificate(new ByteArrayInputStream(cert));
      i = (X509Certificate) factory.generateCertificate(new ByteArrayInputStream(issuer));
      l = (X509CRL) factory.generateCRL(new ByteArrayInputStream(crl));
    } catch (CertificateException | CRLException e) {
      return -3;
    }
    try {
      final PublicKey key = i.getPublicKey();
      l.verify(key, BC);
    } catch (GeneralSecurityException | RuntimeException e) {
      return -2;
    }
    int status = 0;
    int why = -1;
    final X509CRLEntry entry = l.getRevokedCertificate(c.getSerialNumber());
    if (entry != null) {
      final byte[] ext = entry.getExtensionValue(REASON_CODE);
      why = ext == null
          ? 0
          : ASN1Enumerated.getInstance(ASN1OctetString.getInstance(ext).getOctets())
                .intValueExact();
      status = why == 6 ? 2 : 1;
    }
    final Date next = l.getNextUpdate();
    if (next == null || next.before(new Date())) status = -1;
    reason[0] = why;
    return status;
  }

  // The offset just past the signed body (the list's first element), from the DER headers.
  static int bodyEnd(byte[] crl) {
    int at = 1;
    at += crl[at] < 0 ? 1 + (crl[at] & 0x7F) : 1;  // the outer length
    final int bodyAt = at;
    int len = crl[at + 1] & 0xFF;
    at += 2;
    if (len >= 0x80) {
      final int bytes = len & 0x7F;
      len = 0;
      for (int k = 0; k < bytes; ++k) len = (len << 8) | (crl[at++] & 0xFF);
    }
    if (crl[bodyAt] != 0x30) throw new IllegalStateException("not a list");
    return at + len;
  }

  static final class Item {
    final String name;
    final byte[] cert, crl, issuer;

    Item(String name, byte[] cert, byte[] crl, byte[] issuer) {
      this.name = name;
      this.cert = cert;
      this.crl = crl;
      this.issuer = issuer;
    }
  }

  void selfCheck(Item it) throws GeneralSecurityException {
    final int[] reason = {0};
    final int good = status(it.cert, it.crl, it.issuer, reason);
    if (good != 1 || reason[0] != 1)
      throw new IllegalStateException(it.name + ": status " + good + " reason " + reason[0]
          + ", expected revoked (1) with keyCompromise (1)");
    final byte[] flipped = it.crl.clone();
    flipped[bodyEnd(flipped) - 1] ^= 1;
    final int bad = status(it.cert, flipped, it.issuer, reason);
    if (bad != -2)
      throw new IllegalStateException(
          it.name + ": a changed body gives status " + bad + ", expected -2 (signature)");
    final X509CRL l = (X509CRL) factory.generateCRL(new ByteArrayInputStream(it.crl));
    final X509Certificate i =
        (X509Certificate) factory.generateCertificate(new ByteArrayInputStream(it.issuer));
    final Provider.Service verifier = BC.getService("Signature", l.getSigAlgOID());
    System.out.printf("%s: %s by %s (%s) with %s; a changed body fails the check%n", it.name,
        l.getSigAlgOID(), verifier.getAlgorithm(), verifier.getClassName(),
        i.getPublicKey().getClass().getSimpleName());
  }

  // Calls for at least `seconds` and one call; the mean in microseconds a call.
  double round(Item it, double seconds) {
    final int[] reason = {0};
    final long end = (long) (seconds * 1e9);
    long calls = 0;
    final long start = System.nanoTime();
    long elapsed;
    do {
      if (status(it.cert, it.crl, it.issuer, reason) != 1) throw new IllegalStateException();
      ++calls;
      elapsed = System.nanoTime() - start;
    } while (elapsed < end);
    return elapsed / 1e3 / calls;
  }

  static String argument(String[] args, String name, String fallback) {
    for (String a : args)
      if (a.startsWith("--" + name + "=")) return a.substring(name.length() + 3);
    return fallback;
  }

  public static void main(String[] args) throws Exception {
    if (args.length < 1) {
      System.err.println("usage: CrlStatusBench DIR [--warmup=S] [--repetitions=N] [name ...]");
      System.exit(2);
    }
    final Path dir = Paths.get(args[0]);
    final double warmup = Double.parseDouble(argument(args, "warmup", "3"));
    final int repetitions = Integer.parseInt(argument(args, "repetitions", "5"));
    final List<String> names = new ArrayList<>();
    for (int k = 1; k < args.length; ++k)
      if (!args[k].startsWith("--")) names.add(args[k]);
    if (names.isEmpty())
      for (String alg : new String[] {"p256", "dstu"})
        for (int n : new int[] {10, 1000, 100000, 1000000})
          if (Files.exists(dir.resolve(alg + "_" + n + ".crl"))) names.add(alg + "_" + n);

    final CrlStatusBench bench = new CrlStatusBench();
    System.out.printf("Bouncy Castle %s, Java %s, max heap %d MB%n", BC.getVersionStr(),
        System.getProperty("java.version"), Runtime.getRuntime().maxMemory() >> 20);
    final List<Item> items = new ArrayList<>();
    for (String name : names) {
      final String alg = name.substring(0, name.indexOf('_'));
      final Item it = new Item(name, Files.readAllBytes(dir.resolve(alg + "_cert.der")),
          Files.readAllBytes(dir.resolve(name + ".crl")),
          Files.readAllBytes(dir.resolve(alg + "_issuer.der")));
      bench.selfCheck(it);
      items.add(it);
    }
    System.out.println("item             bytes      best us/call  median us/call");
    for (Item it : items) {
      bench.round(it, warmup);
      final double[] rounds = new double[repetitions];
      for (int k = 0; k < repetitions; ++k) rounds[k] = bench.round(it, 1.0);
      Arrays.sort(rounds);
      System.out.printf("%-16s %-10d %-13.1f %.1f%n", it.name, it.crl.length, rounds[0],
          rounds[rounds.length / 2]);
    }
  }
}
