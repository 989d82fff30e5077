// Checks the PBES2 key container against Bouncy Castle (Debian libbcprov-java), in both
// directions, using only its primitives: PBKDF2 (PKCS5S2ParametersGenerator over HMac with
// GOST3411Digest under the default DSTU S-box), GOST28147Engine in CFBBlockCipher(64), and its
// ASN.1 classes.
// - bc1, bc2: containers assembled here around DSTU 4145 keys in the container form, with the
//   internal form the system must open them to;
// - ours1, ours2: the containers the system wrote (tests/data/pkcs8_ours.txt), parsed and
//   decrypted here; the plaintext is printed.
//
// Run: java -cp /usr/share/java/bcprov.jar scripts/Pkcs8PeerFixture.java tests/data/pkcs8_ours.txt > tests/data/pkcs8_peer.txt
import java.io.BufferedReader;
import java.io.FileReader;
import java.math.BigInteger;
import java.util.LinkedHashMap;
import java.util.Map;
import org.bouncycastle.asn1.ASN1EncodableVector;
import org.bouncycastle.asn1.ASN1Integer;
import org.bouncycastle.asn1.ASN1ObjectIdentifier;
import org.bouncycastle.asn1.ASN1OctetString;
import org.bouncycastle.asn1.ASN1Sequence;
import org.bouncycastle.asn1.DERNull;
import org.bouncycastle.asn1.DEROctetString;
import org.bouncycastle.asn1.DERSequence;
import org.bouncycastle.asn1.pkcs.EncryptedPrivateKeyInfo;
import org.bouncycastle.asn1.pkcs.PBES2Parameters;
import org.bouncycastle.asn1.pkcs.PBKDF2Params;
import org.bouncycastle.asn1.pkcs.PKCSObjectIdentifiers;
import org.bouncycastle.asn1.x509.AlgorithmIdentifier;
import org.bouncycastle.crypto.digests.GOST3411Digest;
import org.bouncycastle.crypto.engines.GOST28147Engine;
import org.bouncycastle.crypto.generators.PKCS5S2ParametersGenerator;
import org.bouncycastle.crypto.modes.CFBBlockCipher;
import org.bouncycastle.crypto.params.KeyParameter;
import org.bouncycastle.crypto.params.ParametersWithIV;
import org.bouncycastle.crypto.params.ParametersWithSBox;

public class Pkcs8PeerFixture {
    static final String DEFAULT_DKE =
        "a9d6eb45f13c708280c4967b231f5eadf658eba4c037291d38d96bf025ca4e17"
        + "f8e9720dc615b43a28975f0bc1dea36438b564ea2c179fd0123e6db8fac57904";
    static final ASN1ObjectIdentifier HMAC_GOST = new ASN1ObjectIdentifier("1.2.804.2.1.1.1.1.1.2");
    static final ASN1ObjectIdentifier GOST_CFB = new ASN1ObjectIdentifier("1.2.804.2.1.1.1.1.1.1.3");
    static final ASN1ObjectIdentifier KEY_LE = new ASN1ObjectIdentifier("1.2.804.2.1.1.1.1.3.1.1");
    static final ASN1ObjectIdentifier KEY_BE = new ASN1ObjectIdentifier("1.2.804.2.1.1.1.1.3.1.1.1.1");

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

    // Packed 64-byte S-box to Bouncy Castle's one nibble per byte.
    static byte[] unpack(byte[] packed) {
        byte[] s = new byte[128];
        for (int i = 0; i < 64; i++) {
            s[2 * i] = (byte) ((packed[i] >> 4) & 0xf);
            s[2 * i + 1] = (byte) (packed[i] & 0xf);
        }
        return s;
    }

    static byte[] testSbox() {
        byte[] s = new byte[64];
        for (int i = 0; i < 64; i++) s[i] = (byte) (0x10 * (i % 16) + (15 - i % 16));
        return s;
    }

    static byte[] pbkdf2(String password, byte[] salt, int iterations) {
        PKCS5S2ParametersGenerator g = new PKCS5S2ParametersGenerator(new GOST3411Digest(unpack(hex(DEFAULT_DKE))));
        byte[] pw = new byte[password.length()];
        for (int i = 0; i < pw.length; i++) pw[i] = (byte) password.charAt(i);
        g.init(pw, salt, iterations);
        return ((KeyParameter) g.generateDerivedParameters(256)).getKey();
    }

    static byte[] cfb(boolean encrypt, byte[] key, byte[] iv, byte[] sbox, byte[] in) {
        CFBBlockCipher c = new CFBBlockCipher(new GOST28147Engine(), 64);
        c.init(encrypt, new ParametersWithIV(new ParametersWithSBox(new KeyParameter(key), unpack(sbox)), iv));
        byte[] out = new byte[in.length];
        c.processBytes(in, 0, in.length, out, 0);
        return out;
    }

    static DERSequence seq(org.bouncycastle.asn1.ASN1Encodable... items) {
        ASN1EncodableVector v = new ASN1EncodableVector();
        for (org.bouncycastle.asn1.ASN1Encodable x : items) v.add(x);
        return new DERSequence(v);
    }

    // PrivateKeyInfo of a DSTU 4145 key on a named curve, in either form.
    static byte[] dstuKey(boolean internal, int curve, byte[] sbox, BigInteger d) throws Exception {
        ASN1ObjectIdentifier curveOid = new ASN1ObjectIdentifier("1.2.804.2.1.1.1.1.3.1.1.2." + curve);
        DERSequence params = sbox == null ? seq(curveOid) : seq(curveOid, new DEROctetString(sbox));
        byte[] key;
        if (internal) {
            key = new ASN1Integer(d).getEncoded();
        } else {
            byte[] be = d.toByteArray();
            int skip = be[0] == 0 ? 1 : 0;
            key = new byte[be.length - skip];
            for (int i = 0; i < key.length; i++) key[i] = be[be.length - 1 - i];
        }
        return seq(new ASN1Integer(0), seq(internal ? KEY_BE : KEY_LE, params), new DEROctetString(key)).getEncoded();
    }

    static void peerWrites(String name, String password, byte[] salt, int iterations, boolean keyLength,
                           byte[] iv, byte[] sbox, int curve, byte[] keySbox, BigInteger d) throws Exception {
        byte[] plain = dstuKey(false, curve, keySbox, d);
        byte[] ct = cfb(true, pbkdf2(password, salt, iterations), iv, sbox, plain);
        DERSequence kdfParams = keyLength
            ? seq(new DEROctetString(salt), new ASN1Integer(iterations), new ASN1Integer(32), seq(HMAC_GOST, DERNull.INSTANCE))
            : seq(new DEROctetString(salt), new ASN1Integer(iterations), seq(HMAC_GOST, DERNull.INSTANCE));
        DERSequence scheme = seq(GOST_CFB, seq(new DEROctetString(iv), new DEROctetString(sbox)));
        DERSequence container = seq(
            seq(PKCSObjectIdentifiers.id_PBES2, seq(seq(PKCSObjectIdentifiers.id_PBKDF2, kdfParams), scheme)),
            new DEROctetString(ct));
        System.out.println(name + ".password = " + password);
        System.out.println(name + ".container = " + hex(container.getEncoded()));
        System.out.println(name + ".plaintext = " + hex(plain));
        System.out.println(name + ".internal = " + hex(dstuKey(true, curve, keySbox, d)));
    }

    static void peerReads(String name, String password, String containerHex) throws Exception {
        EncryptedPrivateKeyInfo info = EncryptedPrivateKeyInfo.getInstance(hex(containerHex));
        AlgorithmIdentifier alg = info.getEncryptionAlgorithm();
        if (!alg.getAlgorithm().equals(PKCSObjectIdentifiers.id_PBES2)) throw new IllegalStateException("not PBES2");
        PBES2Parameters pbes2 = PBES2Parameters.getInstance(alg.getParameters());
        PBKDF2Params kdf = PBKDF2Params.getInstance(pbes2.getKeyDerivationFunc().getParameters());
        if (!kdf.getPrf().getAlgorithm().equals(HMAC_GOST)) throw new IllegalStateException("prf");
        AlgorithmIdentifier scheme = AlgorithmIdentifier.getInstance(pbes2.getEncryptionScheme());
        if (!scheme.getAlgorithm().equals(GOST_CFB)) throw new IllegalStateException("cipher");
        ASN1Sequence p = ASN1Sequence.getInstance(scheme.getParameters());
        byte[] iv = ASN1OctetString.getInstance(p.getObjectAt(0)).getOctets();
        byte[] sbox = ASN1OctetString.getInstance(p.getObjectAt(1)).getOctets();
        byte[] key = pbkdf2(password, kdf.getSalt(), kdf.getIterationCount().intValue());
        System.out.println(name + ".plaintext = " + hex(cfb(false, key, iv, sbox, info.getEncryptedData())));
    }

    public static void main(String[] args) throws Exception {
        Map<String, String> ours = new LinkedHashMap<>();
        try (BufferedReader r = new BufferedReader(new FileReader(args[0]))) {
            for (String line; (line = r.readLine()) != null;) {
                if (line.startsWith("#") || !line.contains(" = ")) continue;
                String[] kv = line.split(" = ", 2);
                ours.put(kv[0], kv[1]);
            }
        }
        System.out.println("# PBES2 key containers checked with Bouncy Castle (Debian libbcprov-java) primitives by");
        System.out.println("# scripts/Pkcs8PeerFixture.java. bcN: assembled by the peer (container), its plaintext, and");
        System.out.println("# the internal form it must open to; oursN.plaintext: the peer's decryption of the");
        System.out.println("# containers of tests/data/pkcs8_ours.txt. All hex, byte 0 first.");
        byte[] salt20 = new byte[20];
        for (int i = 0; i < 20; i++) salt20[i] = (byte) (0x55 + 11 * i);
        peerWrites("bc1", "bc password", salt20, 1000, false, hex("0a0b0c0d0e0f1011"), hex(DEFAULT_DKE), 6, null,
                   new BigInteger("3a5f0c2e91d84b7766aa1234fedcba98765432100f1e2d3c4b5a69788796a5b4", 16));
        byte[] salt32 = new byte[32];
        for (int i = 0; i < 32; i++) salt32[i] = (byte) (0xc3 ^ i);
        peerWrites("bc2", "key", salt32, 3, true, hex("8899aabbccddeeff"), testSbox(), 0, testSbox(),
                   new BigInteger("03f1e2d3c4b5a69788796a5b4c3d2e1f00112233ab", 16));
        peerReads("ours1", "peer password", ours.get("ours1.container"));
        peerReads("ours2", "second", ours.get("ours2.container"));
    }
}
