// Checks what generatekeypairwithrequest returned with Bouncy Castle (Debian libbcprov-java)
// primitives only, independently of the system:
// - signature: the DSTU 4145 signature of the request verifies over the CertificationRequestInfo
//   bytes exactly as received, hashed with GOST 34.11 under the default DSTU S-box (the first,
//   primary form), with the request's own public key (named curve, big-endian point);
// - container: the PBES2 container decrypts with the password (PBKDF2 over HMAC GOST 34.11,
//   GOST 28147 CFB with the IV and S-box it carries) to a DSTU 4145 PrivateKeyInfo in the
//   container form whose key d gives the request's public key (Q = -dG).
// Prints one verdict line per check ("signature OK", "container OK", or "... FAIL: why").
//
// Run: java -cp /usr/share/java/bcprov.jar scripts/RequestExportCheck.java REQUEST.der KEY.der PASSWORD
// (tests/data/request/export_verdicts.txt holds its output for the committed export fixture).
import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.Arrays;
import org.bouncycastle.asn1.ASN1BitString;
import org.bouncycastle.asn1.ASN1ObjectIdentifier;
import org.bouncycastle.asn1.ASN1OctetString;
import org.bouncycastle.asn1.ASN1Primitive;
import org.bouncycastle.asn1.ASN1Sequence;
import org.bouncycastle.asn1.pkcs.EncryptedPrivateKeyInfo;
import org.bouncycastle.asn1.pkcs.PBES2Parameters;
import org.bouncycastle.asn1.pkcs.PBKDF2Params;
import org.bouncycastle.asn1.pkcs.PKCSObjectIdentifiers;
import org.bouncycastle.asn1.ua.DSTU4145NamedCurves;
import org.bouncycastle.asn1.ua.DSTU4145Params;
import org.bouncycastle.asn1.ua.DSTU4145PointEncoder;
import org.bouncycastle.asn1.x509.AlgorithmIdentifier;
import org.bouncycastle.crypto.digests.GOST3411Digest;
import org.bouncycastle.crypto.engines.GOST28147Engine;
import org.bouncycastle.crypto.generators.PKCS5S2ParametersGenerator;
import org.bouncycastle.crypto.modes.CFBBlockCipher;
import org.bouncycastle.crypto.params.ECDomainParameters;
import org.bouncycastle.crypto.params.ECPublicKeyParameters;
import org.bouncycastle.crypto.params.KeyParameter;
import org.bouncycastle.crypto.params.ParametersWithIV;
import org.bouncycastle.crypto.params.ParametersWithSBox;
import org.bouncycastle.crypto.signers.DSTU4145Signer;
import org.bouncycastle.math.ec.ECPoint;

public class RequestExportCheck {
    static final String KEY_BE = "1.2.804.2.1.1.1.1.3.1.1.1.1";
    static final String KEY_LE = "1.2.804.2.1.1.1.1.3.1.1";
    static final String SIG_DSTU = "1.2.804.2.1.1.1.1.3.1.1";
    static final ASN1ObjectIdentifier HMAC_GOST = new ASN1ObjectIdentifier("1.2.804.2.1.1.1.1.1.2");
    static final ASN1ObjectIdentifier GOST_CFB = new ASN1ObjectIdentifier("1.2.804.2.1.1.1.1.1.1.3");

    static byte[] unpack(byte[] packed) {
        byte[] s = new byte[128];
        for (int i = 0; i < 64; i++) {
            s[2 * i] = (byte) ((packed[i] >> 4) & 0xf);
            s[2 * i + 1] = (byte) (packed[i] & 0xf);
        }
        return s;
    }

    static byte[] reverse(byte[] b) {
        byte[] r = new byte[b.length];
        for (int i = 0; i < b.length; i++) r[i] = b[b.length - 1 - i];
        return r;
    }

    // The first element inside the SEQUENCE at the start of der, tag and length included, as
    // the bytes stand (no re-encoding).
    static byte[] firstInner(byte[] der) {
        int pos = 1;
        pos += headerLengthBytes(der, pos);
        int start = pos;
        pos += 1;
        int lenBytes = headerLengthBytes(der, pos);
        int len = lengthAt(der, pos);
        return Arrays.copyOfRange(der, start, pos + lenBytes + len);
    }

    static int headerLengthBytes(byte[] der, int pos) {
        int b = der[pos] & 0xff;
        return b < 0x80 ? 1 : 1 + (b & 0x7f);
    }

    static int lengthAt(byte[] der, int pos) {
        int b = der[pos] & 0xff;
        if (b < 0x80) return b;
        int len = 0;
        for (int i = 0; i < (b & 0x7f); i++) len = (len << 8) | (der[pos + 1 + i] & 0xff);
        return len;
    }

    static class PublicKey {
        ECDomainParameters params;
        ECPoint q;
    }

    static PublicKey publicKey(ASN1Sequence info) {
        ASN1Sequence spki = null;
        for (int i = 1; i < info.size(); i++) {
            ASN1Primitive p = info.getObjectAt(i).toASN1Primitive();
            if (p instanceof ASN1Sequence && ((ASN1Sequence) p).getObjectAt(0) instanceof ASN1Sequence) {
                spki = (ASN1Sequence) p;
                break;
            }
        }
        AlgorithmIdentifier alg = AlgorithmIdentifier.getInstance(spki.getObjectAt(0));
        String keyOid = alg.getAlgorithm().getId();
        if (!keyOid.equals(KEY_BE) && !keyOid.equals(KEY_LE)) throw new IllegalStateException("key " + keyOid);
        ASN1Sequence params = ASN1Sequence.getInstance(alg.getParameters());
        PublicKey k = new PublicKey();
        k.params = DSTU4145NamedCurves.getByOID(ASN1ObjectIdentifier.getInstance(params.getObjectAt(0)));
        byte[] point = ASN1OctetString.getInstance(ASN1BitString.getInstance(spki.getObjectAt(1)).getOctets()).getOctets();
        if (keyOid.equals(KEY_LE)) point = reverse(point);
        k.q = DSTU4145PointEncoder.decodePoint(k.params.getCurve(), point);
        return k;
    }

    static String checkSignature(byte[] request, PublicKey key) throws Exception {
        ASN1Sequence req = ASN1Sequence.getInstance(request);
        String alg = AlgorithmIdentifier.getInstance(req.getObjectAt(1)).getAlgorithm().getId();
        if (!alg.equals(SIG_DSTU)) return "FAIL: signature algorithm " + alg;
        byte[] tbs = firstInner(request);
        byte[] sig = ASN1OctetString.getInstance(ASN1BitString.getInstance(req.getObjectAt(2)).getOctets()).getOctets();
        GOST3411Digest h = new GOST3411Digest(unpack(DSTU4145Params.getDefaultDKE()));
        h.update(tbs, 0, tbs.length);
        byte[] digest = new byte[32];
        h.doFinal(digest, 0);
        int half = sig.length / 2;
        BigInteger r = new BigInteger(1, reverse(Arrays.copyOfRange(sig, 0, half)));
        BigInteger s = new BigInteger(1, reverse(Arrays.copyOfRange(sig, half, sig.length)));
        DSTU4145Signer v = new DSTU4145Signer();
        v.init(false, new ECPublicKeyParameters(key.q, key.params));
        return v.verifySignature(digest, r, s) ? "OK" : "FAIL: signature does not verify";
    }

    static String checkContainer(byte[] container, String password, PublicKey key) throws Exception {
        EncryptedPrivateKeyInfo info = EncryptedPrivateKeyInfo.getInstance(container);
        AlgorithmIdentifier alg = info.getEncryptionAlgorithm();
        if (!alg.getAlgorithm().equals(PKCSObjectIdentifiers.id_PBES2)) return "FAIL: not PBES2";
        PBES2Parameters pbes2 = PBES2Parameters.getInstance(alg.getParameters());
        PBKDF2Params kdf = PBKDF2Params.getInstance(pbes2.getKeyDerivationFunc().getParameters());
        if (!kdf.getPrf().getAlgorithm().equals(HMAC_GOST)) return "FAIL: prf";
        AlgorithmIdentifier scheme = AlgorithmIdentifier.getInstance(pbes2.getEncryptionScheme());
        if (!scheme.getAlgorithm().equals(GOST_CFB)) return "FAIL: cipher";
        ASN1Sequence p = ASN1Sequence.getInstance(scheme.getParameters());
        byte[] iv = ASN1OctetString.getInstance(p.getObjectAt(0)).getOctets();
        byte[] sbox = ASN1OctetString.getInstance(p.getObjectAt(1)).getOctets();

        PKCS5S2ParametersGenerator g = new PKCS5S2ParametersGenerator(new GOST3411Digest(unpack(DSTU4145Params.getDefaultDKE())));
        g.init(password.getBytes(StandardCharsets.ISO_8859_1), kdf.getSalt(), kdf.getIterationCount().intValue());
        byte[] k = ((KeyParameter) g.generateDerivedParameters(256)).getKey();
        CFBBlockCipher c = new CFBBlockCipher(new GOST28147Engine(), 64);
        c.init(false, new ParametersWithIV(new ParametersWithSBox(new KeyParameter(k), unpack(sbox)), iv));
        byte[] enc = info.getEncryptedData();
        byte[] plain = new byte[enc.length];
        c.processBytes(enc, 0, enc.length, plain, 0);

        ASN1Sequence pki = ASN1Sequence.getInstance(plain);
        String keyOid = AlgorithmIdentifier.getInstance(pki.getObjectAt(1)).getAlgorithm().getId();
        if (!keyOid.equals(KEY_LE)) return "FAIL: key identifier " + keyOid;
        byte[] dLe = ASN1OctetString.getInstance(pki.getObjectAt(2)).getOctets();
        BigInteger d = new BigInteger(1, reverse(dLe));
        ECPoint q = key.params.getG().multiply(d).negate().normalize();
        return q.equals(key.q.normalize()) ? "OK" : "FAIL: the key does not give the request's public key";
    }

    public static void main(String[] args) throws Exception {
        byte[] request = Files.readAllBytes(Paths.get(args[0]));
        byte[] container = Files.readAllBytes(Paths.get(args[1]));
        PublicKey key = publicKey(ASN1Sequence.getInstance(ASN1Sequence.getInstance(request).getObjectAt(0)));
        System.out.println("signature " + checkSignature(request, key));
        String verdict;
        try {
            verdict = checkContainer(container, args[2], key);
        } catch (RuntimeException e) {
            // A wrong password decrypts to bytes that do not read as a PrivateKeyInfo.
            verdict = "FAIL: the plaintext is not a PrivateKeyInfo";
        }
        System.out.println("container " + verdict);
    }
}
