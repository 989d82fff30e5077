// Makes DSTU 4145 certificates with Bouncy Castle (Debian libbcprov-java) for the certificate and
// DSTU signature tests: two self-signed CAs and three end entities signed by them, with key
// identifiers in both byte orders, with and without an S-box in the key parameters, named and
// explicit curves. The body is built with Bouncy Castle's ASN.1 classes, hashed with its GOST
// 34.11 digest under the issuer key's S-box, and signed with its DSTU 4145 signer; the signature
// value is OCTET STRING { r || s }, each half little-endian in ceil(L(n) / 8) bytes, and the
// signature algorithm is 1.2.804.2.1.1.1.1.3.1.1.
//
// Run from the repository root:
//   java -cp /usr/share/java/bcprov.jar scripts/DstuCertFixture.java tests/data/x509
// It writes dstu_*.der there and prints, for each certificate, the values the tests expect.
import java.io.FileOutputStream;
import java.math.BigInteger;
import java.security.SecureRandom;
import java.text.SimpleDateFormat;
import java.util.Date;
import java.util.TimeZone;
import org.bouncycastle.asn1.ASN1EncodableVector;
import org.bouncycastle.asn1.ASN1Integer;
import org.bouncycastle.asn1.ASN1ObjectIdentifier;
import org.bouncycastle.asn1.DERBitString;
import org.bouncycastle.asn1.DEROctetString;
import org.bouncycastle.asn1.DERSequence;
import org.bouncycastle.asn1.DERUTF8String;
import org.bouncycastle.asn1.DERPrintableString;
import org.bouncycastle.asn1.ua.DSTU4145ECBinary;
import org.bouncycastle.asn1.ua.DSTU4145NamedCurves;
import org.bouncycastle.asn1.ua.DSTU4145Params;
import org.bouncycastle.asn1.ua.DSTU4145PointEncoder;
import org.bouncycastle.asn1.x500.X500Name;
import org.bouncycastle.asn1.x500.X500NameBuilder;
import org.bouncycastle.asn1.x500.style.BCStyle;
import org.bouncycastle.asn1.x509.AlgorithmIdentifier;
import org.bouncycastle.asn1.x509.BasicConstraints;
import org.bouncycastle.asn1.x509.Certificate;
import org.bouncycastle.asn1.x509.Extension;
import org.bouncycastle.asn1.x509.ExtensionsGenerator;
import org.bouncycastle.asn1.x509.KeyUsage;
import org.bouncycastle.asn1.x509.SubjectPublicKeyInfo;
import org.bouncycastle.asn1.x509.TBSCertificate;
import org.bouncycastle.asn1.x509.Time;
import org.bouncycastle.asn1.x509.V3TBSCertificateGenerator;
import org.bouncycastle.crypto.digests.GOST3411Digest;
import org.bouncycastle.crypto.engines.GOST28147Engine;
import org.bouncycastle.crypto.params.ECDomainParameters;
import org.bouncycastle.crypto.params.ECPrivateKeyParameters;
import org.bouncycastle.crypto.params.ParametersWithRandom;
import org.bouncycastle.crypto.signers.DSTU4145Signer;
import org.bouncycastle.math.ec.ECPoint;

public class DstuCertFixture {
    static final String LE = "1.2.804.2.1.1.1.1.3.1.1";
    static final String BE = "1.2.804.2.1.1.1.1.3.1.1.1.1";
    static final SecureRandom rnd;
    static {
        try {
            rnd = SecureRandom.getInstance("SHA1PRNG");
        } catch (Exception e) {
            throw new RuntimeException(e);
        }
        rnd.setSeed(20261227L);
    }

    static class Key {
        ECDomainParameters p;
        BigInteger d;
        ECPoint q;
        byte[] sbox;  // packed, 64 bytes; null: the default
        SubjectPublicKeyInfo spki;
    }

    static byte[] expand(byte[] dke) {
        byte[] s = new byte[128];
        for (int i = 0; i < 64; i++) {
            s[2 * i] = (byte) ((dke[i] >> 4) & 0xf);
            s[2 * i + 1] = (byte) (dke[i] & 0xf);
        }
        return s;
    }

    static byte[] pack(byte[] s) {
        byte[] dke = new byte[64];
        for (int i = 0; i < 64; i++) dke[i] = (byte) ((s[2 * i] << 4) | s[2 * i + 1]);
        return dke;
    }

    static byte[] reverse(byte[] b) {
        byte[] r = new byte[b.length];
        for (int i = 0; i < b.length; i++) r[i] = b[b.length - 1 - i];
        return r;
    }

    static String hex(byte[] b) {
        StringBuilder sb = new StringBuilder();
        for (byte x : b) sb.append(String.format("%02x", x & 0xff));
        return sb.toString();
    }

    // curve: named index, or -1 with explicit parameters of curve 'explicitIndex'.
    static Key key(int curve, int explicitIndex, String keyOid, byte[] sbox, boolean writeSbox) throws Exception {
        Key k = new Key();
        int idx = curve >= 0 ? curve : explicitIndex;
        ASN1ObjectIdentifier curveOid = new ASN1ObjectIdentifier(LE + ".2." + idx);
        k.p = DSTU4145NamedCurves.getByOID(curveOid);
        k.d = new BigInteger(k.p.getN().bitLength() - 1, rnd).setBit(0);
        k.q = k.p.getG().multiply(k.d).negate().normalize();
        k.sbox = sbox;
        ASN1EncodableVector params = new ASN1EncodableVector();
        if (curve >= 0) {
            params.add(curveOid);
        } else {
            params.add(new DSTU4145ECBinary(k.p));
        }
        if (writeSbox) params.add(new DEROctetString(sbox != null ? sbox : DSTU4145Params.getDefaultDKE()));
        byte[] point = DSTU4145PointEncoder.encodePoint(k.q);
        if (keyOid.equals(LE)) point = reverse(point);
        k.spki = new SubjectPublicKeyInfo(
            new AlgorithmIdentifier(new ASN1ObjectIdentifier(keyOid), new DERSequence(params)),
            new DEROctetString(point));
        return k;
    }

    static byte[] le(BigInteger v, int len) {
        byte[] be = v.toByteArray();
        byte[] out = new byte[len];
        for (int i = 0; i < len && i < be.length; i++) out[i] = be[be.length - 1 - i];
        return out;
    }

    static X500Name name(String cn, String o) {
        X500NameBuilder b = new X500NameBuilder(BCStyle.INSTANCE);
        b.addRDN(BCStyle.C, new DERPrintableString("UA"));
        b.addRDN(BCStyle.O, new DERUTF8String(o));
        b.addRDN(BCStyle.CN, new DERUTF8String(cn));
        return b.build();
    }

    static Date utc(String s) throws Exception {
        SimpleDateFormat f = new SimpleDateFormat("yyyyMMddHHmmss");
        f.setTimeZone(TimeZone.getTimeZone("UTC"));
        return f.parse(s);
    }

    static byte[] cert(String file, long serial, X500Name issuer, X500Name subject, Key subjectKey,
                       Key issuerKey, boolean ca, String from, String to, String dir) throws Exception {
        AlgorithmIdentifier sigAlg = new AlgorithmIdentifier(new ASN1ObjectIdentifier(LE));
        V3TBSCertificateGenerator g = new V3TBSCertificateGenerator();
        g.setSerialNumber(new ASN1Integer(serial));
        g.setSignature(sigAlg);
        g.setIssuer(issuer);
        g.setSubject(subject);
        g.setStartDate(new Time(utc(from)));
        g.setEndDate(new Time(utc(to)));
        g.setSubjectPublicKeyInfo(subjectKey.spki);
        ExtensionsGenerator ext = new ExtensionsGenerator();
        ext.addExtension(Extension.basicConstraints, true, ca ? new BasicConstraints(true) : new BasicConstraints(false));
        ext.addExtension(Extension.keyUsage, true,
            new KeyUsage(ca ? KeyUsage.keyCertSign | KeyUsage.cRLSign : KeyUsage.digitalSignature));
        g.setExtensions(ext.generate());
        TBSCertificate tbs = g.generateTBSCertificate();
        byte[] body = tbs.getEncoded("DER");

        GOST3411Digest h = new GOST3411Digest(expand(issuerKey.sbox != null ? issuerKey.sbox : DSTU4145Params.getDefaultDKE()));
        h.update(body, 0, body.length);
        byte[] digest = new byte[32];
        h.doFinal(digest, 0);
        DSTU4145Signer signer = new DSTU4145Signer();
        signer.init(true, new ParametersWithRandom(new ECPrivateKeyParameters(issuerKey.d, issuerKey.p), rnd));
        BigInteger[] rs = signer.generateSignature(digest);
        int half = (issuerKey.p.getN().bitLength() + 7) / 8;
        byte[] sig = new byte[2 * half];
        System.arraycopy(le(rs[0], half), 0, sig, 0, half);
        System.arraycopy(le(rs[1], half), 0, sig, half, half);

        ASN1EncodableVector v = new ASN1EncodableVector();
        v.add(tbs);
        v.add(sigAlg);
        v.add(new DERBitString(new DEROctetString(sig).getEncoded()));
        byte[] der = Certificate.getInstance(new DERSequence(v)).getEncoded("DER");
        try (FileOutputStream out = new FileOutputStream(dir + "/" + file)) {
            out.write(der);
        }
        System.out.println(file + " serial=" + Long.toHexString(serial).toUpperCase() + " curve="
            + subjectKey.p.getN().bitLength() + " spki=" + hex(subjectKey.spki.getEncoded("DER")));
        return der;
    }

    public static void main(String[] args) throws Exception {
        String dir = args[0];
        byte[] testSbox = pack(GOST28147Engine.getSBox("D-Test"));
        System.out.println("# Made by scripts/DstuCertFixture.java (Bouncy Castle). test S-box (packed) = " + hex(testSbox));
        // CA 1: curve 6, little-endian key identifier, no S-box.
        Key ca1 = key(6, 0, LE, null, false);
        X500Name ca1Name = name("Тестовий ЦСК 1", "Тест");
        cert("dstu_ca1.der", 0x1001, ca1Name, ca1Name, ca1, ca1, true, "20250101000000", "20350101000000", dir);
        // End entity 1: curve 0, big-endian key identifier, the default S-box written out.
        Key ee1 = key(0, 0, BE, null, true);
        cert("dstu_ee1.der", 0x2001, ca1Name, name("Користувач 1", "Тест"), ee1, ca1, false,
            "20250601120000", "20270601120000", dir);
        // CA 2: curve 9, big-endian key identifier, the GOST R 34.11-94 test S-box.
        Key ca2 = key(9, 0, BE, testSbox, true);
        X500Name ca2Name = name("Тестовий ЦСК 2", "Тест");
        cert("dstu_ca2.der", 0x1002, ca2Name, ca2Name, ca2, ca2, true, "20250101000000", "20350101000000", dir);
        // End entity 2: curve 6, little-endian key identifier with the test S-box; signed by CA 2.
        Key ee2 = key(6, 0, LE, testSbox, true);
        cert("dstu_ee2.der", 0x2002, ca2Name, name("Користувач 2", "Тест"), ee2, ca2, false,
            "20250601120000", "20270601120000", dir);
        // End entity 3: explicit parameters of curve 3 (Bouncy Castle's ECBinary), big-endian key
        // identifier; signed by CA 1.
        Key ee3 = key(-1, 3, BE, null, false);
        cert("dstu_ee3.der", 0x2003, ca1Name, name("Користувач 3", "Тест"), ee3, ca1, false,
            "20250601120000", "20270601120000", dir);
    }
}
