// Computes the known answer of DSTU 4145 key generation on default curve 6 (257 bits) for a
// private key d fixed by the test (the 32 drawn bytes, least significant first, cut to 255
// bits), with Bouncy Castle (Debian libbcprov-java): Q = -d G, its DSTU compressed form, and the
// key identifier = GOST 34.311 (default DSTU S-box) over the OCTET STRING of that form.
//
// Run: java -cp /usr/share/java/bcprov.jar scripts/DstuKeygenFixture.java > tests/data/dstu_keygen_fixture.txt
import java.math.BigInteger;
import org.bouncycastle.asn1.ASN1ObjectIdentifier;
import org.bouncycastle.asn1.DEROctetString;
import org.bouncycastle.asn1.ua.DSTU4145NamedCurves;
import org.bouncycastle.asn1.ua.DSTU4145Params;
import org.bouncycastle.asn1.ua.DSTU4145PointEncoder;
import org.bouncycastle.crypto.digests.GOST3411Digest;
import org.bouncycastle.crypto.params.ECDomainParameters;
import org.bouncycastle.math.ec.ECPoint;

public class DstuKeygenFixture {
    static final String DRAWN = "0f1e2d3c4b5a69788796a5b4c3d2e1f00112233445566778899aabbccddeeff7";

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

    // The packed 64-byte S-box as Bouncy Castle's digest takes it: one nibble per byte.
    static byte[] expand(byte[] dke) {
        byte[] s = new byte[128];
        for (int i = 0; i < 64; i++) {
            s[2 * i] = (byte) ((dke[i] >> 4) & 0xf);
            s[2 * i + 1] = (byte) (dke[i] & 0xf);
        }
        return s;
    }

    public static void main(String[] args) throws Exception {
        byte[] le = hex(DRAWN);
        byte[] be = new byte[le.length];
        for (int i = 0; i < le.length; i++) be[i] = le[le.length - 1 - i];
        BigInteger d = new BigInteger(1, be).mod(BigInteger.ONE.shiftLeft(255));
        ECDomainParameters p = DSTU4145NamedCurves.getByOID(new ASN1ObjectIdentifier("1.2.804.2.1.1.1.1.3.1.1.2.6"));
        ECPoint q = p.getG().multiply(d).negate().normalize();
        byte[] compressed = DSTU4145PointEncoder.encodePoint(q);
        byte[] octets = new DEROctetString(compressed).getEncoded();
        GOST3411Digest h = new GOST3411Digest(expand(DSTU4145Params.getDefaultDKE()));
        h.update(octets, 0, octets.length);
        byte[] id = new byte[32];
        h.doFinal(id, 0);
        System.out.println("# DSTU 4145 key generation on default curve 6, computed with Bouncy Castle by");
        System.out.println("# scripts/DstuKeygenFixture.java. drawn: the generator's 32 bytes for d (least significant");
        System.out.println("# first); d: hexadecimal; qx, qy: -d G; octets: OCTET STRING of the compressed point;");
        System.out.println("# keyid: GOST 34.311 (default S-box) of those octets; dke: the default S-box used.");
        System.out.println("drawn = " + DRAWN);
        System.out.println("d = " + d.toString(16).toUpperCase());
        System.out.println("qx = " + q.getAffineXCoord().toBigInteger().toString(16).toUpperCase());
        System.out.println("qy = " + q.getAffineYCoord().toBigInteger().toString(16).toUpperCase());
        System.out.println("octets = " + hex(octets));
        System.out.println("keyid = " + hex(id));
        System.out.println("dke = " + hex(DSTU4145Params.getDefaultDKE()));
    }
}
