// Makes DSTU 4145 revocation lists with Bouncy Castle (Debian libbcprov-java) for the
// revocation-list tests: a self-signed DSTU CA (curve 6, little-endian key identifier, default
// S-box) and lists it signs. The bodies are assembled with Bouncy Castle's ASN.1 classes, so
// that versions, time forms and entry order are exactly as chosen, hashed with its GOST 34.11
// digest and signed with its DSTU 4145 signer (OCTET STRING { r || s }, little-endian halves).
//   dstu_ca.der      the CA certificate (with a subject key identifier)
//   dstu_v2.crl      v2: reasons 0-6 and 8-10 on serials 0x10 + reason, entries out of date
//                    order, hold then removeFromCRL (0x20), removeFromCRL listed before a later
//                    hold (0x21), a hold alone with a hold instruction (0x22), an entry longer
//                    than 127 bytes (0x81 length: 20-byte serial, invalidity date, a private
//                    extension) followed by another, GeneralizedTime revocation dates (one in
//                    2051), GeneralizedTime thisUpdate, UTCTime nextUpdate, CRL number 7
//   dstu_v1.crl      v1 (no version), no nextUpdate, entries without extensions
//   dstu_v1_empty.crl  v1, no nextUpdate, no entries
//
// Run from the repository root:
//   java -cp /usr/share/java/bcprov.jar scripts/CrlFixture.java tests/data/crl
import java.io.FileOutputStream;
import java.math.BigInteger;
import java.security.SecureRandom;
import java.text.SimpleDateFormat;
import java.util.Date;
import java.util.TimeZone;
import org.bouncycastle.asn1.ASN1Encodable;
import org.bouncycastle.asn1.ASN1EncodableVector;
import org.bouncycastle.asn1.ASN1Enumerated;
import org.bouncycastle.asn1.ASN1GeneralizedTime;
import org.bouncycastle.asn1.ASN1Integer;
import org.bouncycastle.asn1.ASN1ObjectIdentifier;
import org.bouncycastle.asn1.ASN1UTCTime;
import org.bouncycastle.asn1.DERBitString;
import org.bouncycastle.asn1.DEROctetString;
import org.bouncycastle.asn1.DERPrintableString;
import org.bouncycastle.asn1.DERSequence;
import org.bouncycastle.asn1.DERTaggedObject;
import org.bouncycastle.asn1.DERUTF8String;
import org.bouncycastle.asn1.ua.DSTU4145NamedCurves;
import org.bouncycastle.asn1.ua.DSTU4145Params;
import org.bouncycastle.asn1.ua.DSTU4145PointEncoder;
import org.bouncycastle.asn1.x500.X500Name;
import org.bouncycastle.asn1.x500.X500NameBuilder;
import org.bouncycastle.asn1.x500.style.BCStyle;
import org.bouncycastle.asn1.x509.AlgorithmIdentifier;
import org.bouncycastle.asn1.x509.BasicConstraints;
import org.bouncycastle.asn1.x509.Extension;
import org.bouncycastle.asn1.x509.Extensions;
import org.bouncycastle.asn1.x509.ExtensionsGenerator;
import org.bouncycastle.asn1.x509.KeyUsage;
import org.bouncycastle.asn1.x509.SubjectPublicKeyInfo;
import org.bouncycastle.asn1.x509.TBSCertificate;
import org.bouncycastle.asn1.x509.Time;
import org.bouncycastle.asn1.x509.V3TBSCertificateGenerator;
import org.bouncycastle.crypto.digests.GOST3411Digest;
import org.bouncycastle.crypto.params.ECDomainParameters;
import org.bouncycastle.crypto.params.ECPrivateKeyParameters;
import org.bouncycastle.crypto.params.ParametersWithRandom;
import org.bouncycastle.crypto.signers.DSTU4145Signer;
import org.bouncycastle.math.ec.ECPoint;

public class CrlFixture {
    static final String LE = "1.2.804.2.1.1.1.1.3.1.1";
    static final ASN1ObjectIdentifier HOLD_CALL_ISSUER = new ASN1ObjectIdentifier("1.2.840.10040.2.2");
    static final SecureRandom rnd;
    static {
        try {
            rnd = SecureRandom.getInstance("SHA1PRNG");
        } catch (Exception e) {
            throw new RuntimeException(e);
        }
        rnd.setSeed(20261228L);
    }

    static ECDomainParameters p;
    static BigInteger d;
    static AlgorithmIdentifier sigAlg = new AlgorithmIdentifier(new ASN1ObjectIdentifier(LE));
    static String dir;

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

    static byte[] le(BigInteger v, int len) {
        byte[] be = v.toByteArray();
        byte[] out = new byte[len];
        for (int i = 0; i < len && i < be.length; i++) out[i] = be[be.length - 1 - i];
        return out;
    }

    static Date utc(String s) throws Exception {
        SimpleDateFormat f = new SimpleDateFormat("yyyyMMddHHmmss");
        f.setTimeZone(TimeZone.getTimeZone("UTC"));
        return f.parse(s);
    }

    static ASN1Encodable utcTime(String s) throws Exception {
        return new ASN1UTCTime(s.substring(2) + "Z");
    }

    static ASN1Encodable genTime(String s) throws Exception {
        return new ASN1GeneralizedTime(s + "Z");
    }

    // The signed element: body, algorithm, BIT STRING { OCTET STRING { r || s } }.
    static byte[] signed(ASN1Encodable body) throws Exception {
        byte[] tbs = body.toASN1Primitive().getEncoded("DER");
        GOST3411Digest h = new GOST3411Digest(expand(DSTU4145Params.getDefaultDKE()));
        h.update(tbs, 0, tbs.length);
        byte[] digest = new byte[32];
        h.doFinal(digest, 0);
        DSTU4145Signer signer = new DSTU4145Signer();
        signer.init(true, new ParametersWithRandom(new ECPrivateKeyParameters(d, p), rnd));
        BigInteger[] rs = signer.generateSignature(digest);
        int half = (p.getN().bitLength() + 7) / 8;
        byte[] sig = new byte[2 * half];
        System.arraycopy(le(rs[0], half), 0, sig, 0, half);
        System.arraycopy(le(rs[1], half), 0, sig, half, half);
        ASN1EncodableVector v = new ASN1EncodableVector();
        v.add(body);
        v.add(sigAlg);
        v.add(new DERBitString(new DEROctetString(sig).getEncoded()));
        return new DERSequence(v).getEncoded("DER");
    }

    static void write(String file, byte[] der) throws Exception {
        try (FileOutputStream out = new FileOutputStream(dir + "/" + file)) {
            out.write(der);
        }
        System.out.println(file + " " + der.length + " bytes");
    }

    static X500Name caName() {
        X500NameBuilder b = new X500NameBuilder(BCStyle.INSTANCE);
        b.addRDN(BCStyle.C, new DERPrintableString("UA"));
        b.addRDN(BCStyle.O, new DERUTF8String("Тест"));
        b.addRDN(BCStyle.CN, new DERUTF8String("ЦСК списків відкликаних"));
        return b.build();
    }

    static ASN1Encodable entry(BigInteger serial, ASN1Encodable date, Extensions ext) {
        ASN1EncodableVector v = new ASN1EncodableVector();
        v.add(new ASN1Integer(serial));
        v.add(date);
        if (ext != null) v.add(ext);
        return new DERSequence(v);
    }

    static Extensions reason(int code) throws Exception {
        ExtensionsGenerator g = new ExtensionsGenerator();
        g.addExtension(Extension.reasonCode, false, new ASN1Enumerated(code));
        return g.generate();
    }

    static Extensions hold() throws Exception {
        ExtensionsGenerator g = new ExtensionsGenerator();
        g.addExtension(Extension.reasonCode, false, new ASN1Enumerated(6));
        g.addExtension(Extension.instructionCode, false, HOLD_CALL_ISSUER);
        return g.generate();
    }

    static ASN1Encodable body(boolean v2, ASN1Encodable thisUpdate, ASN1Encodable nextUpdate,
                              ASN1EncodableVector entries, Extensions ext) {
        ASN1EncodableVector v = new ASN1EncodableVector();
        if (v2) v.add(new ASN1Integer(1));
        v.add(sigAlg);
        v.add(caName());
        v.add(thisUpdate);
        if (nextUpdate != null) v.add(nextUpdate);
        if (entries != null && entries.size() > 0) v.add(new DERSequence(entries));
        if (ext != null) v.add(new DERTaggedObject(true, 0, ext));
        return new DERSequence(v);
    }

    public static void main(String[] args) throws Exception {
        dir = args[0];
        p = DSTU4145NamedCurves.getByOID(new ASN1ObjectIdentifier(LE + ".2.6"));
        d = new BigInteger(p.getN().bitLength() - 1, rnd).setBit(0);
        ECPoint q = p.getG().multiply(d).negate().normalize();
        ASN1EncodableVector params = new ASN1EncodableVector();
        params.add(new ASN1ObjectIdentifier(LE + ".2.6"));
        SubjectPublicKeyInfo spki = new SubjectPublicKeyInfo(
            new AlgorithmIdentifier(new ASN1ObjectIdentifier(LE), new DERSequence(params)),
            new DEROctetString(reverse(DSTU4145PointEncoder.encodePoint(q))));
        byte[] keyId = new byte[20];
        rnd.nextBytes(keyId);

        // The CA certificate.
        V3TBSCertificateGenerator g = new V3TBSCertificateGenerator();
        g.setSerialNumber(new ASN1Integer(0x3001));
        g.setSignature(sigAlg);
        g.setIssuer(caName());
        g.setSubject(caName());
        g.setStartDate(new Time(utc("20250101000000")));
        g.setEndDate(new Time(utc("20350101000000")));
        g.setSubjectPublicKeyInfo(spki);
        ExtensionsGenerator ce = new ExtensionsGenerator();
        ce.addExtension(Extension.basicConstraints, true, new BasicConstraints(true));
        ce.addExtension(Extension.keyUsage, true, new KeyUsage(KeyUsage.keyCertSign | KeyUsage.cRLSign));
        ce.addExtension(Extension.subjectKeyIdentifier, false, new DEROctetString(keyId));
        g.setExtensions(ce.generate());
        TBSCertificate tbs = g.generateTBSCertificate();
        write("dstu_ca.der", signed(tbs));

        // v2 with every reason, holds and releases, a long entry and GeneralizedTime dates.
        ASN1EncodableVector e = new ASN1EncodableVector();
        String[] dates = {"20250305000000", "20250110000000", "20250601000000", "20250115000000",
                          "20250420000000", "20250201000000", "20250520000000", "", "20250125000000",
                          "20250310000000", "20250212000000"};
        for (int r = 0; r <= 10; r++) {
            if (r == 7) continue;
            ASN1Encodable when = r % 2 == 0 ? utcTime(dates[r]) : genTime(dates[r]);
            e.add(entry(BigInteger.valueOf(0x10 + r), when, reason(r)));
        }
        e.add(entry(BigInteger.valueOf(0x20), utcTime("20250201000000"), hold()));
        e.add(entry(BigInteger.valueOf(0x20), utcTime("20250401000000"), reason(8)));
        e.add(entry(BigInteger.valueOf(0x21), utcTime("20250105000000"), reason(8)));
        e.add(entry(BigInteger.valueOf(0x21), utcTime("20250305000000"), hold()));
        e.add(entry(BigInteger.valueOf(0x22), genTime("20250215000000"), hold()));
        ExtensionsGenerator lg = new ExtensionsGenerator();
        lg.addExtension(Extension.reasonCode, false, new ASN1Enumerated(1));
        lg.addExtension(Extension.invalidityDate, false, new ASN1GeneralizedTime("20250101000000Z"));
        byte[] filler = new byte[80];
        for (int i = 0; i < filler.length; i++) filler[i] = (byte) i;
        lg.addExtension(new ASN1ObjectIdentifier("1.3.6.1.4.1.99999.1"), false, new DEROctetString(filler));
        BigInteger longSerial = new BigInteger("7f0102030405060708090a0b0c0d0e0f10111213", 16);
        e.add(entry(longSerial, utcTime("20250301000000"), lg.generate()));
        e.add(entry(BigInteger.valueOf(0x23), genTime("20510601000000"), reason(4)));
        e.add(entry(BigInteger.valueOf(0x24), utcTime("20250102000000"), null));
        ExtensionsGenerator xg = new ExtensionsGenerator();
        xg.addExtension(Extension.cRLNumber, false, new ASN1Integer(7));
        ASN1EncodableVector aki = new ASN1EncodableVector();
        aki.add(new DERTaggedObject(false, 0, new DEROctetString(keyId)));
        xg.addExtension(Extension.authorityKeyIdentifier, false, new DERSequence(aki));
        write("dstu_v2.crl", signed(body(true, genTime("20250701000000"), utcTime("20260101000000"), e, xg.generate())));

        // v1 without nextUpdate.
        ASN1EncodableVector e1 = new ASN1EncodableVector();
        e1.add(entry(BigInteger.valueOf(0x41), utcTime("20250301000000"), null));
        e1.add(entry(BigInteger.valueOf(0x42), utcTime("20250110000000"), null));
        write("dstu_v1.crl", signed(body(false, utcTime("20250701000000"), null, e1, null)));
        write("dstu_v1_empty.crl", signed(body(false, utcTime("20250701000000"), null, null, null)));
    }
}
