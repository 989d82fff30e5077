// Makes the DSTU 4145 samples of the mirvane exports with Bouncy Castle (Debian libbcprov-java):
// a CA and end entities with key identifiers, an expired end entity, a CA whose keyUsage grants
// only digitalSignature, a second CA, and revocation lists signed by the CAs (current, stale,
// without nextUpdate, foreign) listing a revoked, a held and a held-then-released certificate
// in non-date order. Bodies are built with Bouncy Castle's ASN.1 classes, hashed with its
// GOST 34.11 digest (default S-box) and signed with its DSTU 4145 signer; the signature value is
// OCTET STRING { r || s }, each half little-endian, inside the BIT STRING.
//
// Run from the repository root:
//   java -cp /usr/share/java/bcprov.jar scripts/ExportFixture.java tests/data/exports
import java.io.FileOutputStream;
import java.math.BigInteger;
import java.security.SecureRandom;
import java.text.SimpleDateFormat;
import java.util.Date;
import java.util.TimeZone;
import org.bouncycastle.asn1.ASN1Encodable;
import org.bouncycastle.asn1.ASN1EncodableVector;
import org.bouncycastle.asn1.ASN1Integer;
import org.bouncycastle.asn1.ASN1ObjectIdentifier;
import org.bouncycastle.asn1.DERBitString;
import org.bouncycastle.asn1.DEROctetString;
import org.bouncycastle.asn1.DERPrintableString;
import org.bouncycastle.asn1.DERSequence;
import org.bouncycastle.asn1.DERUTF8String;
import org.bouncycastle.asn1.ua.DSTU4145NamedCurves;
import org.bouncycastle.asn1.ua.DSTU4145Params;
import org.bouncycastle.asn1.ua.DSTU4145PointEncoder;
import org.bouncycastle.asn1.x500.X500Name;
import org.bouncycastle.asn1.x500.X500NameBuilder;
import org.bouncycastle.asn1.x500.style.BCStyle;
import org.bouncycastle.asn1.x509.AlgorithmIdentifier;
import org.bouncycastle.asn1.x509.AuthorityKeyIdentifier;
import org.bouncycastle.asn1.x509.BasicConstraints;
import org.bouncycastle.asn1.x509.CRLNumber;
import org.bouncycastle.asn1.x509.CRLReason;
import org.bouncycastle.asn1.x509.Extension;
import org.bouncycastle.asn1.x509.ExtensionsGenerator;
import org.bouncycastle.asn1.x509.KeyUsage;
import org.bouncycastle.asn1.x509.SubjectKeyIdentifier;
import org.bouncycastle.asn1.x509.SubjectPublicKeyInfo;
import org.bouncycastle.asn1.x509.TBSCertList;
import org.bouncycastle.asn1.x509.TBSCertificate;
import org.bouncycastle.asn1.x509.Time;
import org.bouncycastle.asn1.x509.V2TBSCertListGenerator;
import org.bouncycastle.asn1.x509.V3TBSCertificateGenerator;
import org.bouncycastle.crypto.digests.GOST3411Digest;
import org.bouncycastle.crypto.params.ECDomainParameters;
import org.bouncycastle.crypto.params.ECPrivateKeyParameters;
import org.bouncycastle.crypto.params.ParametersWithRandom;
import org.bouncycastle.crypto.signers.DSTU4145Signer;
import org.bouncycastle.math.ec.ECPoint;

public class ExportFixture {
    static final String LE = "1.2.804.2.1.1.1.1.3.1.1";
    static final AlgorithmIdentifier SIG_ALG = new AlgorithmIdentifier(new ASN1ObjectIdentifier(LE));
    static final SecureRandom rnd;
    static {
        try {
            rnd = SecureRandom.getInstance("SHA1PRNG");
        } catch (Exception e) {
            throw new RuntimeException(e);
        }
        rnd.setSeed(51040L);
    }
    static String dir;

    static class Key {
        ECDomainParameters p;
        BigInteger d;
        SubjectPublicKeyInfo spki;
        byte[] keyId;
    }

    static byte[] expand(byte[] dke) {
        byte[] s = new byte[128];
        for (int i = 0; i < 64; i++) {
            s[2 * i] = (byte) ((dke[i] >> 4) & 0xf);
            s[2 * i + 1] = (byte) (dke[i] & 0xf);
        }
        return s;
    }

    static byte[] reverse(byte[] b) {
        byte[] r = new byte[b.length];
        for (int i = 0; i < b.length; i++) r[i] = b[b.length - 1 - i];
        return r;
    }

    static byte[] gost(byte[] data) {
        GOST3411Digest h = new GOST3411Digest(expand(DSTU4145Params.getDefaultDKE()));
        h.update(data, 0, data.length);
        byte[] out = new byte[32];
        h.doFinal(out, 0);
        return out;
    }

    // A key on default curve 6 with a little-endian key identifier; its key identifier is the
    // GOST 34.311 digest of the OCTET STRING of the compressed point.
    static Key key() throws Exception {
        Key k = new Key();
        ASN1ObjectIdentifier curveOid = new ASN1ObjectIdentifier(LE + ".2.6");
        k.p = DSTU4145NamedCurves.getByOID(curveOid);
        k.d = new BigInteger(k.p.getN().bitLength() - 1, rnd).setBit(0);
        ECPoint q = k.p.getG().multiply(k.d).negate().normalize();
        ASN1EncodableVector params = new ASN1EncodableVector();
        params.add(curveOid);
        DEROctetString point = new DEROctetString(reverse(DSTU4145PointEncoder.encodePoint(q)));
        k.spki = new SubjectPublicKeyInfo(
            new AlgorithmIdentifier(new ASN1ObjectIdentifier(LE), new DERSequence(params)), point);
        k.keyId = gost(point.getEncoded());
        return k;
    }

    static byte[] le(BigInteger v, int len) {
        byte[] be = v.toByteArray();
        byte[] out = new byte[len];
        for (int i = 0; i < len && i < be.length; i++) out[i] = be[be.length - 1 - i];
        return out;
    }

    static X500Name name(String cn) {
        X500NameBuilder b = new X500NameBuilder(BCStyle.INSTANCE);
        b.addRDN(BCStyle.C, new DERPrintableString("UA"));
        b.addRDN(BCStyle.O, new DERUTF8String("Тест"));
        b.addRDN(BCStyle.CN, new DERUTF8String(cn));
        return b.build();
    }

    static Time utc(String s) throws Exception {
        SimpleDateFormat f = new SimpleDateFormat("yyyyMMddHHmmss");
        f.setTimeZone(TimeZone.getTimeZone("UTC"));
        return new Time(f.parse(s));
    }

    // SEQUENCE { body, algorithm, BIT STRING { OCTET STRING { r || s } } }.
    static byte[] signed(ASN1Encodable body, Key signer) throws Exception {
        byte[] digest = gost(body.toASN1Primitive().getEncoded("DER"));
        DSTU4145Signer s = new DSTU4145Signer();
        s.init(true, new ParametersWithRandom(new ECPrivateKeyParameters(signer.d, signer.p), rnd));
        BigInteger[] rs = s.generateSignature(digest);
        int half = (signer.p.getN().bitLength() + 7) / 8;
        byte[] sig = new byte[2 * half];
        System.arraycopy(le(rs[0], half), 0, sig, 0, half);
        System.arraycopy(le(rs[1], half), 0, sig, half, half);
        ASN1EncodableVector v = new ASN1EncodableVector();
        v.add(body);
        v.add(SIG_ALG);
        v.add(new DERBitString(new DEROctetString(sig).getEncoded()));
        return new DERSequence(v).getEncoded("DER");
    }

    static void write(String file, byte[] der) throws Exception {
        try (FileOutputStream out = new FileOutputStream(dir + "/" + file)) {
            out.write(der);
        }
        System.out.println(file);
    }

    static byte[] cert(String file, long serial, X500Name issuer, Key issuerKey, X500Name subject,
                       Key subjectKey, boolean ca, int usage, String from, String to) throws Exception {
        V3TBSCertificateGenerator g = new V3TBSCertificateGenerator();
        g.setSerialNumber(new ASN1Integer(serial));
        g.setSignature(SIG_ALG);
        g.setIssuer(issuer);
        g.setSubject(subject);
        g.setStartDate(utc(from));
        g.setEndDate(utc(to));
        g.setSubjectPublicKeyInfo(subjectKey.spki);
        ExtensionsGenerator ext = new ExtensionsGenerator();
        ext.addExtension(Extension.authorityKeyIdentifier, false, new AuthorityKeyIdentifier(issuerKey.keyId));
        ext.addExtension(Extension.subjectKeyIdentifier, false, new SubjectKeyIdentifier(subjectKey.keyId));
        ext.addExtension(Extension.keyUsage, true, new KeyUsage(usage));
        if (ca) ext.addExtension(Extension.basicConstraints, true, new BasicConstraints(true));
        g.setExtensions(ext.generate());
        TBSCertificate tbs = g.generateTBSCertificate();
        byte[] der = signed(tbs, issuerKey);
        write(file, der);
        return der;
    }

    static class Entry {
        long serial;
        String date;
        int reason;
        Entry(long serial, String date, int reason) {
            this.serial = serial;
            this.date = date;
            this.reason = reason;
        }
    }

    static void crl(String file, X500Name issuer, Key issuerKey, String thisUpdate, String nextUpdate,
                    Entry[] entries) throws Exception {
        V2TBSCertListGenerator g = new V2TBSCertListGenerator();
        g.setSignature(SIG_ALG);
        g.setIssuer(issuer);
        g.setThisUpdate(utc(thisUpdate));
        if (nextUpdate != null) g.setNextUpdate(utc(nextUpdate));
        for (Entry e : entries) g.addCRLEntry(new ASN1Integer(e.serial), utc(e.date), e.reason);
        ExtensionsGenerator ext = new ExtensionsGenerator();
        ext.addExtension(Extension.authorityKeyIdentifier, false, new AuthorityKeyIdentifier(issuerKey.keyId));
        ext.addExtension(Extension.cRLNumber, false, new CRLNumber(BigInteger.valueOf(7)));
        g.setExtensions(ext.generate());
        TBSCertList tbs = g.generateTBSCertList();
        write(file, signed(tbs, issuerKey));
    }

    public static void main(String[] args) throws Exception {
        dir = args[0];
        System.out.println("# Made by scripts/ExportFixture.java (Bouncy Castle); files written:");
        int caUsage = KeyUsage.keyCertSign | KeyUsage.cRLSign;
        int eeUsage = KeyUsage.digitalSignature | KeyUsage.nonRepudiation;
        String from = "20250101000000", to = "20491231000000";
        Key ca = key();
        X500Name caName = name("Тестовий ЦСК");
        cert("dstu_ca.der", 0x100, caName, ca, caName, ca, true, caUsage, from, to);
        String[] ees = {"dstu_ee_good.der", "dstu_ee_revoked.der", "dstu_ee_held.der", "dstu_ee_released.der"};
        for (int i = 0; i < ees.length; i++) {
            cert(ees[i], 0x201 + i, caName, ca, name("Користувач " + (i + 1)), key(), false, eeUsage, from, to);
        }
        cert("dstu_ee_expired.der", 0x205, caName, ca, name("Користувач 5"), key(), false, eeUsage,
             "20200101000000", "20210101000000");
        Key weak = key();
        X500Name weakName = name("ЦСК без права підпису");
        cert("dstu_ca_ds.der", 0x300, weakName, weak, weakName, weak, true, KeyUsage.digitalSignature, from, to);
        cert("dstu_ee_by_ds.der", 0x301, weakName, weak, name("Користувач 6"), key(), false, eeUsage, from, to);
        Key other = key();
        X500Name otherName = name("Інший ЦСК");
        cert("dstu_ca_other.der", 0x400, otherName, other, otherName, other, true, caUsage, from, to);

        // Entries in non-date order: the revoked certificate, the release of the held one (8)
        // before its hold (6), and the held certificate.
        Entry[] entries = {
            new Entry(0x202, "20260105000000", CRLReason.keyCompromise),
            new Entry(0x204, "20260301000000", CRLReason.removeFromCRL),
            new Entry(0x204, "20260201000000", CRLReason.certificateHold),
            new Entry(0x203, "20260110000000", CRLReason.certificateHold),
        };
        crl("dstu_crl_current.der", caName, ca, "20260601000000", "20491230000000", entries);
        crl("dstu_crl_stale.der", caName, ca, "20260101000000", "20260201000000", entries);
        crl("dstu_crl_no_next.der", caName, ca, "20260601000000", null, entries);
        crl("dstu_crl_foreign.der", otherName, other, "20260601000000", "20491230000000", entries);
    }
}
