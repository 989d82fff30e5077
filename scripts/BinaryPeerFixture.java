// Computes independent known answers for binary-field and binary-curve arithmetic with Bouncy
// Castle (Debian libbcprov-java): products, squares and inverses in GF(2^m), and multiples k*G on
// the DSTU 4145 named curves and on FIPS 186-4 binary curves.
//
// Run: java -cp /usr/share/java/bcprov.jar scripts/BinaryPeerFixture.java > tests/data/binary_peer_vectors.txt
//
// Numbers are hexadecimal, most significant digit first. Inputs come from a fixed java.util.Random
// seed, so the output is reproducible.
import java.math.BigInteger;
import java.util.Random;
import org.bouncycastle.asn1.ASN1ObjectIdentifier;
import org.bouncycastle.asn1.ua.DSTU4145NamedCurves;
import org.bouncycastle.asn1.ua.UAObjectIdentifiers;
import org.bouncycastle.asn1.x9.ECNamedCurveTable;
import org.bouncycastle.asn1.x9.X9ECParameters;
import org.bouncycastle.crypto.params.ECDomainParameters;
import org.bouncycastle.crypto.params.ECPrivateKeyParameters;
import org.bouncycastle.crypto.params.ECPublicKeyParameters;
import org.bouncycastle.crypto.params.ParametersWithRandom;
import org.bouncycastle.crypto.signers.DSTU4145Signer;
import java.security.SecureRandom;
import org.bouncycastle.math.ec.ECCurve;
import org.bouncycastle.math.ec.ECFieldElement;
import org.bouncycastle.math.ec.ECPoint;

public class BinaryPeerFixture {
    static final Random rnd = new Random(20261227L);

    // Seeded before first use, SHA1PRNG is deterministic, so the presignatures are reproducible too.
    static final SecureRandom signerRandom;
    static {
        try {
            signerRandom = SecureRandom.getInstance("SHA1PRNG");
        } catch (java.security.NoSuchAlgorithmException ex) {
            throw new IllegalStateException(ex);
        }
        signerRandom.setSeed(20261227L);
    }

    static String h(BigInteger v) { return v.toString(16); }

    static String poly(ECCurve.F2m c) {
        return c.getFieldSize() + " " + c.getK1() + " " + c.getK2() + " " + c.getK3();
    }

    static void field(int m, int k1, int k2, int k3) {
        ECCurve.F2m c = new ECCurve.F2m(m, k1, k2, k3, BigInteger.ONE, BigInteger.ONE);
        for (int i = 0; i < 6; i++) {
            BigInteger a = new BigInteger(m, rnd), b = new BigInteger(m, rnd);
            if (i == 0) a = BigInteger.ONE.shiftLeft(m).subtract(BigInteger.ONE);  // every bit set
            if (a.signum() == 0) a = BigInteger.ONE;
            ECFieldElement fa = c.fromBigInteger(a), fb = c.fromBigInteger(b);
            System.out.println("field " + poly(c) + " " + h(a) + " " + h(b) + " "
                + h(fa.multiply(fb).toBigInteger()) + " " + h(fa.square().toBigInteger()) + " "
                + h(fa.invert().toBigInteger()));
        }
    }

    static void curve(String name, ECCurve curve, ECPoint g, BigInteger n) {
        ECCurve.F2m c = (ECCurve.F2m) curve;
        g = g.normalize();
        System.out.println("curve " + name + " " + poly(c) + " " + h(c.getA().toBigInteger()) + " "
            + h(c.getB().toBigInteger()) + " " + h(g.getAffineXCoord().toBigInteger()) + " "
            + h(g.getAffineYCoord().toBigInteger()) + " " + h(n));
        BigInteger[] ks = {BigInteger.ONE, BigInteger.valueOf(2), BigInteger.valueOf(3),
            n.subtract(BigInteger.ONE), new BigInteger(n.bitLength() - 1, rnd),
            new BigInteger(n.bitLength() - 1, rnd)};
        for (BigInteger k : ks) {
            ECPoint p = g.multiply(k).normalize();
            System.out.println("mul " + name + " " + h(k) + " " + h(p.getAffineXCoord().toBigInteger())
                + " " + h(p.getAffineYCoord().toBigInteger()));
        }
    }

    // A DSTU 4145 signature by the peer's signer over a 32-byte digest given in memory order.
    // The peer reads the digest as a little-endian number, as this system does. e = s - r d mod n
    // recovers the presignature the signer drew.
    static void sign(int index, ECDomainParameters p) {
        BigInteger n = p.getN();
        BigInteger d = new BigInteger(n.bitLength() - 1, rnd).setBit(0);
        ECPoint q = p.getG().multiply(d).negate().normalize();
        byte[] digest = new byte[32];
        rnd.nextBytes(digest);
        DSTU4145Signer signer = new DSTU4145Signer();
        signer.init(true, new ParametersWithRandom(new ECPrivateKeyParameters(d, p), signerRandom));
        BigInteger[] rs = signer.generateSignature(digest);
        signer.init(false, new ECPublicKeyParameters(q, p));
        if (!signer.verifySignature(digest, rs[0], rs[1])) throw new IllegalStateException("peer self-check");
        BigInteger e = rs[1].subtract(rs[0].multiply(d)).mod(n);
        StringBuilder dh = new StringBuilder();
        for (byte b : digest) dh.append(String.format("%02x", b & 0xff));
        System.out.println("sign dstu" + index + " " + h(d) + " " + h(q.getAffineXCoord().toBigInteger()) + " "
            + h(q.getAffineYCoord().toBigInteger()) + " " + dh + " " + h(e) + " " + h(rs[0]) + " " + h(rs[1]));
    }

    public static void main(String[] args) {
        System.out.println("# Binary-field and binary-curve known answers from Bouncy Castle (Debian libbcprov-java),");
        System.out.println("# generated by scripts/BinaryPeerFixture.java. Hex numbers, most significant digit first.");
        System.out.println("# field M K1 K2 K3 A B A*B A^2 A^-1   (polynomial t^M + t^K3 + t^K2 + t^K1 + 1; K2 = K3 = 0: trinomial)");
        System.out.println("# curve NAME M K1 K2 K3 a b Gx Gy n   (dstuI = DSTU 4145 named curve I)");
        System.out.println("# mul NAME k x(kG) y(kG)");
        System.out.println("# sign NAME d Qx Qy digest(bytes in memory order) e r s   (Q = -d G, DSTU 4145 signature)");
        field(163, 3, 6, 7);
        field(257, 12, 0, 0);
        field(431, 1, 3, 5);
        field(571, 2, 5, 10);
        field(233, 74, 0, 0);
        for (int i = 0; i < 10; i++) {
            ECDomainParameters p = DSTU4145NamedCurves.getByOID(
                new ASN1ObjectIdentifier(UAObjectIdentifiers.dstu4145le + ".2." + i));
            curve("dstu" + i, p.getCurve(), p.getG(), p.getN());
            sign(i, p);
            sign(i, p);
        }
        for (String name : new String[] {"sect163k1", "sect233r1", "sect283k1", "sect409r1", "sect571r1"}) {
            X9ECParameters p = ECNamedCurveTable.getByName(name);
            curve(name, p.getCurve(), p.getG(), p.getN());
        }
    }
}
