// Computes the known-answer fixture of the X9.17 random generator over GOST 28147 with Bouncy
// Castle's GOST28147Engine (Debian libbcprov-java) under the GOST R 34.11-94 test parameter S-box.
//
// Run: java -cp /usr/share/java/bcprov.jar scripts/RandomFixture.java > tests/data/random_x917_fixture.txt
//
// One round from state S with constant I and key K: T = S xor I; x = E(T); S = E(x xor I).
// Bit mode (1): each output byte takes bit 0 of x[0] from eight rounds, least significant bit first.
// Byte mode k (2..5): each round gives the first min(k, missing) bytes of x; a new request always
// starts with a new round.
import org.bouncycastle.crypto.engines.GOST28147Engine;
import org.bouncycastle.crypto.params.KeyParameter;
import org.bouncycastle.crypto.params.ParametersWithSBox;

public class RandomFixture {
    static final String TEST_DKE =
        "4a92d80e6b1c7f53eb4c6dfa23810759581da342efc7609b7da1089fe46cb2536c715fd84a9e03b24ba0721d36859cfedb413f590ae7682c1fd057a4923e6b8c";

    static byte[] hex(String s) {
        byte[] out = new byte[s.length() / 2];
        for (int i = 0; i < out.length; i++) out[i] = (byte) Integer.parseInt(s.substring(2 * i, 2 * i + 2), 16);
        return out;
    }

    static String hex(byte[] b, int off, int len) {
        StringBuilder sb = new StringBuilder();
        for (int i = off; i < off + len; i++) sb.append(String.format("%02x", b[i] & 0xff));
        return sb.toString();
    }

    // Packed row k, entry e: high nibble of byte 8k + e/2 for even e, low nibble for odd e.
    static byte[] unpack(byte[] packed) {
        byte[] s = new byte[128];
        for (int k = 0; k < 8; k++)
            for (int e = 0; e < 16; e++) {
                int b = packed[8 * k + e / 2] & 0xff;
                s[16 * k + e] = (byte) ((e % 2 == 0) ? (b >> 4) : (b & 15));
            }
        return s;
    }

    static GOST28147Engine engine(byte[] key) {
        GOST28147Engine e = new GOST28147Engine();
        e.init(true, new ParametersWithSBox(new KeyParameter(key), unpack(hex(TEST_DKE))));
        return e;
    }

    static byte[] enc(GOST28147Engine e, byte[] in) {
        byte[] out = new byte[8];
        e.processBlock(in, 0, out, 0);
        return out;
    }

    static byte[] S;

    static byte[] round(GOST28147Engine e, byte[] I) {
        byte[] t = new byte[8];
        for (int i = 0; i < 8; i++) t[i] = (byte) (S[i] ^ I[i]);
        byte[] x = enc(e, t);
        byte[] u = new byte[8];
        for (int i = 0; i < 8; i++) u[i] = (byte) (x[i] ^ I[i]);
        S = enc(e, u);
        return x;
    }

    static byte[] request(GOST28147Engine e, byte[] I, int mode, int n) {
        byte[] out = new byte[n];
        if (mode == 1) {
            for (int i = 0; i < n; i++) {
                int v = 0;
                for (int j = 0; j < 8; j++) v |= (round(e, I)[0] & 1) << j;
                out[i] = (byte) v;
            }
        } else {
            int pos = 0;
            while (pos < n) {
                byte[] x = round(e, I);
                int take = Math.min(mode, n - pos);
                System.arraycopy(x, 0, out, pos, take);
                pos += take;
            }
        }
        return out;
    }

    public static void main(String[] args) {
        // The conventions (key words, block words, S-box rows) against a published value: the first
        // step key of the RFC 5831 32-byte example encrypts the zero block to 1b0bbc32cebcab42.
        byte[] check = enc(engine(hex("546d203368656c326973652073736e62206167796967747473656865202c3d73")), new byte[8]);
        if (!hex(check, 0, 8).equals("1b0bbc32cebcab42")) throw new IllegalStateException("convention check failed");

        byte[] key = hex("0f1e2d3c4b5a69788796a5b4c3d2e1f00123456789abcdeffedcba9876543210");
        byte[] I = hex("5ac3e8117f40b296");
        byte[] S0 = hex("c0ffee1234567890");
        int[] requests = {8, 8, 1, 13, 32};

        System.out.println("# X9.17 generator over GOST 28147 (test parameter S-box) from a fixed key, I and S.");
        System.out.println("# Source: Bouncy Castle GOST28147Engine (Debian libbcprov-java), scripts/RandomFixture.java.");
        System.out.println("# key " + hex(key, 0, 32));
        System.out.println("# I " + hex(I, 0, 8));
        System.out.println("# S " + hex(S0, 0, 8));
        System.out.println("# Lines: MODE REQUEST-LENGTH OUTPUT; each mode starts again from the fixed S, requests in order.");
        GOST28147Engine e = engine(key);
        for (int mode = 1; mode <= 5; mode++) {
            S = S0.clone();
            for (int n : requests) System.out.println(mode + " " + n + " " + hex(request(e, I, mode, n), 0, n));
            System.out.println("# mode " + mode + " final S " + hex(S, 0, 8));
        }
    }
}
