// Checks DSTU 4145 signatures of certificates and revocation lists with Bouncy Castle (Debian
// libbcprov-java), independently of this project's verifier: for each pair "signed issuer" of
// DER files, the issuer certificate's key (named or explicit curve, either byte order, S-box from
// its parameters or the default) verifies the signed object's body under its signature
// algorithm (1.2.804.2.1.1.1.1.3.1.1 GOST 34.11 with the key's S-box, .9/.10/.11/.12 SHA-1,
// SHA-256, SHA-384, SHA-512), the value being OCTET STRING { r || s } with little-endian halves.
// Prints "signed issuer valid" or "signed issuer invalid" a line.
//
// Run from the repository root (scripts/check_signed_here.sh does, for the committed outputs):
//   java -cp /usr/share/java/bcprov.jar scripts/DstuSignatureCheck.java DIR signed issuer ...
import java.math.BigInteger;
import java.nio.file.Files;
import java.nio.file.Paths;
import org.bouncycastle.asn1.ASN1BitString;
import org.bouncycastle.asn1.ASN1ObjectIdentifier;
import org.bouncycastle.asn1.ASN1OctetString;
import org.bouncycastle.asn1.ASN1Primitive;
import org.bouncycastle.asn1.ASN1Sequence;
import org.bouncycastle.asn1.ua.DSTU4145BinaryField;
import org.bouncycastle.asn1.ua.DSTU4145ECBinary;
import org.bouncycastle.asn1.ua.DSTU4145NamedCurves;
import org.bouncycastle.asn1.ua.DSTU4145Params;
import org.bouncycastle.asn1.ua.DSTU4145PointEncoder;
import org.bouncycastle.asn1.x509.Certificate;
import org.bouncycastle.asn1.x509.SubjectPublicKeyInfo;
import org.bouncycastle.crypto.Digest;
import org.bouncycastle.crypto.digests.GOST3411Digest;
import org.bouncycastle.crypto.digests.SHA1Digest;
import org.bouncycastle.crypto.digests.SHA256Digest;
import org.bouncycastle.crypto.digests.SHA384Digest;
import org.bouncycastle.crypto.digests.SHA512Digest;
import org.bouncycastle.crypto.params.ECDomainParameters;
import org.bouncycastle.crypto.params.ECPublicKeyParameters;
import org.bouncycastle.crypto.signers.DSTU4145Signer;
import org.bouncycastle.math.ec.ECCurve;

public class DstuSignatureCheck {
    static final String LE = "1.2.804.2.1.1.1.1.3.1.1";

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

    static BigInteger fromLE(byte[] b, int off, int len) {
        byte[] be = new byte[len];
        for (int i = 0; i < len; i++) be[i] = b[off + len - 1 - i];
        return new BigInteger(1, be);
    }

    static boolean check(byte[] signedDer, byte[] issuerDer) throws Exception {
        ASN1Sequence outer = ASN1Sequence.getInstance(ASN1Primitive.fromByteArray(signedDer));
        byte[] body = outer.getObjectAt(0).toASN1Primitive().getEncoded("DER");
        String sigOid = ASN1ObjectIdentifier.getInstance(
            ASN1Sequence.getInstance(outer.getObjectAt(1)).getObjectAt(0)).getId();
        byte[] bits = ASN1BitString.getInstance(outer.getObjectAt(2)).getOctets();
        byte[] rs = ASN1OctetString.getInstance(ASN1Primitive.fromByteArray(bits)).getOctets();

        SubjectPublicKeyInfo spki = Certificate.getInstance(issuerDer).getSubjectPublicKeyInfo();
        String keyOid = spki.getAlgorithm().getAlgorithm().getId();
        DSTU4145Params params = DSTU4145Params.getInstance(spki.getAlgorithm().getParameters());
        ECDomainParameters dom;
        if (params.isNamedCurve()) {
            dom = DSTU4145NamedCurves.getByOID(params.getNamedCurve());
        } else {
            DSTU4145ECBinary b = params.getECBinary();
            DSTU4145BinaryField f = b.getField();
            ECCurve.F2m curve = new ECCurve.F2m(f.getM(), f.getK1(), f.getK2(), f.getK3(),
                b.getA(), new BigInteger(1, b.getB()));
            byte[] g = b.getG();
            if (keyOid.equals(LE)) g = reverse(g);
            dom = new ECDomainParameters(curve, DSTU4145PointEncoder.decodePoint(curve, g), b.getN());
        }
        byte[] point = ASN1OctetString.getInstance(ASN1Primitive.fromByteArray(
            spki.getPublicKeyData().getOctets())).getOctets();
        if (keyOid.equals(LE)) point = reverse(point);
        ECPublicKeyParameters pub = new ECPublicKeyParameters(
            DSTU4145PointEncoder.decodePoint(dom.getCurve(), point), dom);

        Digest h;
        switch (sigOid) {
            case LE: h = new GOST3411Digest(expand(params.getDKE() != null ? params.getDKE() : DSTU4145Params.getDefaultDKE())); break;
            case "1.2.804.2.1.1.1.1.3.1.9": h = new SHA1Digest(); break;
            case "1.2.804.2.1.1.1.1.3.1.10": h = new SHA256Digest(); break;
            case "1.2.804.2.1.1.1.1.3.1.11": h = new SHA384Digest(); break;
            case "1.2.804.2.1.1.1.1.3.1.12": h = new SHA512Digest(); break;
            default: throw new IllegalArgumentException("signature algorithm " + sigOid);
        }
        h.update(body, 0, body.length);
        byte[] digest = new byte[h.getDigestSize()];
        h.doFinal(digest, 0);
        int half = rs.length / 2;
        DSTU4145Signer v = new DSTU4145Signer();
        v.init(false, pub);
        return v.verifySignature(digest, fromLE(rs, 0, half), fromLE(rs, half, half));
    }

    public static void main(String[] args) throws Exception {
        String dir = args[0];
        for (int i = 1; i + 1 < args.length; i += 2) {
            byte[] signed = Files.readAllBytes(Paths.get(dir, args[i]));
            byte[] issuer = Files.readAllBytes(Paths.get(dir, args[i + 1]));
            boolean ok;
            try {
                ok = check(signed, issuer);
            } catch (Exception e) {
                ok = false;
            }
            System.out.println(args[i] + " " + args[i + 1] + (ok ? " valid" : " invalid"));
        }
    }
}
