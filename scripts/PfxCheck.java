// Opens the PFX files that makepfx wrote (tests/data/pkcs12/pfx_*.p12) with Bouncy Castle
// (Debian libbcprov-java), using its ASN.1 classes and primitives only: the PKCS#12 MAC key
// (PKCS12ParametersGenerator, ID 3, over GOST3411Digest under the default DSTU S-box) and
// HMac over the same digest; PBKDF2 (PKCS5S2ParametersGenerator) and GOST28147Engine in
// CFBBlockCipher(64) for the encrypted certificates. For each file it prints whether the MAC
// verifies with the BMPString password (each char high byte first, then 00 00) and not with the
// low-byte form, whether the key bag is the key container byte for byte, and whether the
// certificate bags are the bundle's first certificates byte for byte.
//
// Run from the repository root:
// java -cp /usr/share/java/bcprov.jar:/usr/share/java/bcpkix.jar:/usr/share/java/bcutil.jar scripts/PfxCheck.java > tests/data/pkcs12/pfx_peer_check.txt
import java.io.BufferedReader;
import java.io.FileReader;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.Arrays;
import org.bouncycastle.asn1.ASN1Encodable;
import org.bouncycastle.asn1.ASN1InputStream;
import org.bouncycastle.asn1.ASN1Integer;
import org.bouncycastle.asn1.ASN1ObjectIdentifier;
import org.bouncycastle.asn1.ASN1OctetString;
import org.bouncycastle.asn1.ASN1Primitive;
import org.bouncycastle.asn1.ASN1Sequence;
import org.bouncycastle.asn1.ASN1Set;
import org.bouncycastle.asn1.cms.SignedData;
import org.bouncycastle.asn1.pkcs.Attribute;
import org.bouncycastle.asn1.pkcs.AuthenticatedSafe;
import org.bouncycastle.asn1.pkcs.CertBag;
import org.bouncycastle.asn1.pkcs.ContentInfo;
import org.bouncycastle.asn1.pkcs.EncryptedData;
import org.bouncycastle.asn1.pkcs.MacData;
import org.bouncycastle.asn1.pkcs.PBES2Parameters;
import org.bouncycastle.asn1.pkcs.PBKDF2Params;
import org.bouncycastle.asn1.pkcs.PKCSObjectIdentifiers;
import org.bouncycastle.asn1.pkcs.Pfx;
import org.bouncycastle.asn1.pkcs.SafeBag;
import org.bouncycastle.crypto.digests.GOST3411Digest;
import org.bouncycastle.crypto.engines.GOST28147Engine;
import org.bouncycastle.crypto.generators.PKCS12ParametersGenerator;
import org.bouncycastle.crypto.generators.PKCS5S2ParametersGenerator;
import org.bouncycastle.crypto.macs.HMac;
import org.bouncycastle.crypto.modes.CFBBlockCipher;
import org.bouncycastle.crypto.params.KeyParameter;
import org.bouncycastle.crypto.params.ParametersWithIV;
import org.bouncycastle.crypto.params.ParametersWithSBox;

public class PfxCheck {
    static final String DEFAULT_DKE =
        "a9d6eb45f13c708280c4967b231f5eadf658eba4c037291d38d96bf025ca4e17"
        + "f8e9720dc615b43a28975f0bc1dea36438b564ea2c179fd0123e6db8fac57904";
    static final String DIR = "tests/data/pkcs12/";
    // file, password, bundle: as tests/exports/makepfx_test.cpp (WriteFixtures) made them.
    static final String[][] FILES = {
        {"pfx_bundle1.p12", "pfx-test", "bundle1.der"},
        {"pfx_bundle2.p12", "\u041f\u0430\u0440\u043e\u043b\u044c", "bundle2.der"},
        {"pfx_bundle5.p12", "", "bundle5.der"},
    };

    static byte[] hex(String s) {
        byte[] out = new byte[s.length() / 2];
        for (int i = 0; i < out.length; i++) out[i] = (byte) Integer.parseInt(s.substring(2 * i, 2 * i + 2), 16);
        return out;
    }

    static String hex(byte[] b) {
        StringBuilder sb = new StringBuilder();
        for (byte x : b) sb.append(String.format("%02x", x & 0xff));
        return sb.toString();
    }

    static byte[] unpack(byte[] packed) {
        byte[] s = new byte[128];
        for (int i = 0; i < 64; i++) {
            s[2 * i] = (byte) ((packed[i] >> 4) & 0xf);
            s[2 * i + 1] = (byte) (packed[i] & 0xf);
        }
        return s;
    }

    static GOST3411Digest digest() { return new GOST3411Digest(unpack(hex(DEFAULT_DKE))); }

    static byte[] bmp(String pw) {
        byte[] p = new byte[2 * pw.length() + 2];
        for (int i = 0; i < pw.length(); i++) {
            p[2 * i] = (byte) (pw.charAt(i) >> 8);
            p[2 * i + 1] = (byte) pw.charAt(i);
        }
        return p;
    }

    static byte[] low(String pw) {
        byte[] p = new byte[pw.length()];
        for (int i = 0; i < p.length; i++) p[i] = (byte) pw.charAt(i);
        return p;
    }

    static byte[] mac(byte[] password, byte[] salt, int iterations, byte[] data) {
        PKCS12ParametersGenerator g = new PKCS12ParametersGenerator(digest());
        g.init(password, salt, iterations);
        KeyParameter key = (KeyParameter) g.generateDerivedMacParameters(256);
        HMac h = new HMac(digest());
        h.init(key);
        h.update(data, 0, data.length);
        byte[] out = new byte[h.getMacSize()];
        h.doFinal(out, 0);
        return out;
    }

    static byte[] decrypt(EncryptedData ed, String password) {
        PBES2Parameters pbes2 = PBES2Parameters.getInstance(ed.getEncryptionAlgorithm().getParameters());
        PBKDF2Params kdf = PBKDF2Params.getInstance(pbes2.getKeyDerivationFunc().getParameters());
        PKCS5S2ParametersGenerator g = new PKCS5S2ParametersGenerator(digest());
        g.init(low(password), kdf.getSalt(), kdf.getIterationCount().intValue());
        byte[] key = ((KeyParameter) g.generateDerivedParameters(256)).getKey();
        ASN1Sequence cipherParams = ASN1Sequence.getInstance(pbes2.getEncryptionScheme().getParameters());
        byte[] iv = ASN1OctetString.getInstance(cipherParams.getObjectAt(0)).getOctets();
        byte[] sbox = ASN1OctetString.getInstance(cipherParams.getObjectAt(1)).getOctets();
        CFBBlockCipher cfb = new CFBBlockCipher(new GOST28147Engine(), 64);
        cfb.init(false, new ParametersWithIV(new ParametersWithSBox(new KeyParameter(key), unpack(sbox)), iv));
        byte[] in = ed.getContent().getOctets();
        byte[] out = new byte[in.length];
        cfb.processBytes(in, 0, in.length, out, 0);
        System.out.println("  encryption: " + pbes2.getEncryptionScheme().getAlgorithm() + " salt="
            + hex(kdf.getSalt()) + " iterations=" + kdf.getIterationCount() + " iv=" + hex(iv)
            + " default S-box=" + Arrays.equals(sbox, hex(DEFAULT_DKE)));
        return out;
    }

    static String container() throws Exception {
        try (BufferedReader r = new BufferedReader(new FileReader("tests/data/pkcs8_ours.txt"))) {
            for (String line; (line = r.readLine()) != null;)
                if (line.startsWith("ours1.container = ")) return line.substring(18).trim();
        }
        throw new IllegalStateException("no container");
    }

    public static void main(String[] args) throws Exception {
        byte[] container = hex(container());
        System.out.println("# The PFX files of tests/data/pkcs12 opened by Bouncy Castle (Debian libbcprov-java)");
        System.out.println("# with scripts/PfxCheck.java.");
        for (String[] f : FILES) {
            String password = f[1];
            Pfx pfx = Pfx.getInstance(ASN1Primitive.fromByteArray(Files.readAllBytes(Paths.get(DIR + f[0]))));
            System.out.println(f[0] + ": password of " + password.length() + " characters, bundle " + f[2]);
            ContentInfo authSafeInfo = pfx.getAuthSafe();
            byte[] authSafeBytes = ASN1OctetString.getInstance(authSafeInfo.getContent()).getOctets();
            MacData md = pfx.getMacData();
            byte[] salt = md.getSalt();
            int iterations = md.getIterationCount().intValue();
            byte[] stored = md.getMac().getDigest();
            System.out.println("  mac: " + md.getMac().getAlgorithmId().getAlgorithm() + " iterations=" + iterations
                + " salt=" + hex(salt));
            System.out.println("  mac verifies with the BMPString password: "
                + Arrays.equals(stored, mac(bmp(password), salt, iterations, authSafeBytes)));
            System.out.println("  mac verifies with the low-byte password: "
                + Arrays.equals(stored, mac(low(password), salt, iterations, authSafeBytes)));

            ContentInfo[] infos = AuthenticatedSafe.getInstance(ASN1Primitive.fromByteArray(authSafeBytes)).getContentInfo();
            System.out.println("  content infos: " + infos.length + " (" + infos[0].getContentType() + ", "
                + infos[1].getContentType() + ")");
            ASN1Sequence keyBags = ASN1Sequence.getInstance(
                ASN1OctetString.getInstance(infos[0].getContent()).getOctets());
            SafeBag keyBag = SafeBag.getInstance(keyBags.getObjectAt(0));
            System.out.println("  key bags: " + keyBags.size() + " type " + keyBag.getBagId());
            System.out.println("  key bag is the key container byte for byte: "
                + Arrays.equals(keyBag.getBagValue().toASN1Primitive().getEncoded("DER"), container));
            for (ASN1Encodable a : keyBag.getBagAttributes()) {
                Attribute attr = Attribute.getInstance(a);
                System.out.println("  key bag attribute " + attr.getAttrType() + " = "
                    + hex(ASN1OctetString.getInstance(attr.getAttrValues().getObjectAt(0)).getOctets()));
            }

            EncryptedData ed = EncryptedData.getInstance(infos[1].getContent());
            ASN1Sequence certBags = ASN1Sequence.getInstance(decrypt(ed, password));
            org.bouncycastle.asn1.cms.ContentInfo bundleInfo = org.bouncycastle.asn1.cms.ContentInfo.getInstance(
                ASN1Primitive.fromByteArray(Files.readAllBytes(Paths.get(DIR + f[2]))));
            ASN1Set bundleCerts = SignedData.getInstance(bundleInfo.getContent()).getCertificates();
            System.out.println("  certificate bags: " + certBags.size() + " of the bundle's " + bundleCerts.size());
            for (int i = 0; i < certBags.size(); i++) {
                SafeBag bag = SafeBag.getInstance(certBags.getObjectAt(i));
                CertBag cb = CertBag.getInstance(bag.getBagValue());
                byte[] cert = ASN1OctetString.getInstance(cb.getCertValue()).getOctets();
                System.out.println("  certificate bag " + i + " (" + bag.getBagId() + ", " + cb.getCertId()
                    + ", attributes " + (bag.getBagAttributes() == null ? "none" : bag.getBagAttributes().size())
                    + ") is bundle certificate " + i + " byte for byte: "
                    + Arrays.equals(cert, bundleCerts.getObjectAt(i).toASN1Primitive().getEncoded("DER")));
            }
        }
    }
}
