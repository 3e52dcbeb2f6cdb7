package com.kestrova.crypto.test;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.kestrova.crypto.KVTokvault;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.Random;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/** Object encodings and text conversion from Java, cross-checked with openssl. */
class EncodingTest {
    static final int TEXT_OUT = 0x1000, TEXT_IN = 0x2000;
    static final byte[] SEL1 = {1, 0, 0, 0};

    @BeforeAll
    static void makeObjects() {
        String[] steps = {
            "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out p8.pem",
            "openssl genrsa -traditional -out rsa.pem 1024",
            "openssl genrsa -out genrsa.pem 1024",
            "openssl req -x509 -new -key p8.pem -subj /CN=enc -days 30 -out cert.pem",
            "openssl req -new -key p8.pem -subj /CN=req -out req.pem",
            "touch index.txt", "sh -c 'echo 01 > crlnumber'",
            "sh -c 'printf \"[ca]\\ndefault_ca=c\\n[c]\\ndatabase=index.txt\\ncrlnumber=crlnumber\\n"
                + "default_md=sha256\\ndefault_crl_days=30\\n\" > ca.cnf'",
            "openssl ca -gencrl -config ca.cnf -keyfile p8.pem -cert cert.pem -out crl.pem",
            "openssl crl2pkcs7 -nocrl -certfile cert.pem -out p7.pem",
            "openssl pkey -in p8.pem -pubout -out pub.pem",
            "openssl pkcs8 -topk8 -in p8.pem -passout pass:secret -out ep8.pem",
        };
        for (String s : steps) Tools.must("sh", "-c", s);
        for (String n : new String[] {"cert", "req", "crl", "p7", "pub", "p8", "ep8", "genrsa"}) {
            Tools.must("sh", "-c", "sed '1d;$d' " + n + ".pem | openssl base64 -d > " + n + ".der");
        }
    }

    static String text(byte[] b) {
        return new String(b, StandardCharsets.US_ASCII);
    }

    static String body(byte[] pem) {
        String s = text(pem);
        return s.substring(s.indexOf('\n') + 1, s.lastIndexOf("-----END"));
    }

    long decode(KVTokvault kv, int type, byte[] data, int format) {
        kv.ErrorCode = -1;
        long h = kv.XDecodeObjectX(type, data, format);
        assertEquals(0, kv.ErrorCode);
        assertNotEquals(0, h);
        return h;
    }

    @Test
    void opensslObjectsDecodeAndEncodeByteForByte() {
        KVTokvault kv = new KVTokvault();
        Object[][] cases = {
            {1, "cert", SEL1}, {2, "req", SEL1}, {3, "crl", SEL1}, {4, "p7", SEL1},
            {7, "pub", SEL1}, {13, "p8", new byte[0]}, {12, "ep8", new byte[0]},
        };
        for (Object[] c : cases) {
            int type = (Integer) c[0];
            String name = (String) c[1];
            byte[] pem = Tools.read(name + ".pem"), der = Tools.read(name + ".der");
            for (long h : new long[] {decode(kv, type, pem, TEXT_IN), decode(kv, type, der, 0)}) {
                assertArrayEquals(der, kv.XEncodeObjectX(h, type, 0), name);
                assertArrayEquals(pem, kv.XEncodeObjectX(h, type, TEXT_OUT, (byte[]) c[2]), name);
                assertEquals(body(pem), text(kv.XEncodeObjectX(h, type, TEXT_OUT)), name);
                assertEquals(0, kv.ErrorCode);
                kv.XFreeHandleX(h);
            }
        }
    }

    @Test
    void selectorsFromShortAndZeroExtras() {
        KVTokvault kv = new KVTokvault();
        long cert = decode(kv, 1, Tools.read("cert.der"), 0);
        assertArrayEquals(Tools.read("cert.pem"), kv.XEncodeObjectX(cert, 1, TEXT_OUT, new byte[] {1}));
        assertEquals(body(Tools.read("cert.pem")),
                     text(kv.XEncodeObjectX(cert, 1, TEXT_OUT, new byte[] {0, 0, 0, 0})));
        assertEquals(body(Tools.read("cert.pem")), text(kv.XEncodeObjectX(cert, 1, TEXT_OUT, null)));
        kv.XFreeHandleX(cert);

        long req = decode(kv, 2, Tools.read("req.der"), 0);
        String fresh = text(kv.XEncodeObjectX(req, 2, TEXT_OUT, new byte[] {2}));
        assertTrue(fresh.startsWith("-----BEGIN NEW CERTIFICATE REQUEST-----\n"), fresh);
        long again = decode(kv, 2, fresh.getBytes(StandardCharsets.US_ASCII), TEXT_IN);
        assertArrayEquals(Tools.read("req.der"), kv.XEncodeObjectX(again, 2, 0));
        kv.XFreeHandleX(again);
        kv.XFreeHandleX(req);
    }

    static boolean opensslAcceptsRsa(byte[] pem, String pass) {
        Tools.write("out.pem", pem);
        Tools.Result r = pass == null
            ? Tools.run(null, "openssl", "rsa", "-check", "-noout", "-in", "out.pem")
            : Tools.run(null, "openssl", "rsa", "-check", "-noout", "-in", "out.pem", "-passin",
                        "pass:" + pass);
        return r.exit == 0 && r.text().contains("RSA key ok");
    }

    @Test
    void rsaKeyReencodesAsTraditionalPem() {
        KVTokvault kv = new KVTokvault();
        byte[] rsa = Tools.read("rsa.pem");
        // genrsa's PKCS#8 output in DER and its -traditional PEM both read.
        for (long k : new long[] {decode(kv, 6, rsa, TEXT_IN), decode(kv, 6, Tools.read("genrsa.der"), 0)}) {
            byte[] plain = kv.XEncodeObjectX(k, 6, TEXT_OUT, new byte[0]);
            assertTrue(text(plain).startsWith("-----BEGIN RSA PRIVATE KEY-----\nMII"));
            assertTrue(opensslAcceptsRsa(plain, null));

            byte[] pw = "s3cret pass".getBytes(StandardCharsets.US_ASCII);
            byte[] enc = kv.XEncodeObjectX(k, 6, TEXT_OUT, pw);
            assertEquals(0, kv.ErrorCode);
            assertTrue(text(enc).startsWith(
                "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: DES-EDE3-CBC,"));
            assertTrue(opensslAcceptsRsa(enc, "s3cret pass"));

            long back = kv.XDecodeObjectX(6, enc, TEXT_IN, pw);
            assertEquals(0, kv.ErrorCode);
            assertArrayEquals(kv.XEncodeObjectX(k, 6, 0), kv.XEncodeObjectX(back, 6, 0));
            kv.XFreeHandleX(back);
            assertEquals(0, kv.XDecodeObjectX(6, enc, TEXT_IN, "wrong".getBytes()));
            assertEquals(5043, kv.ErrorCode);
            assertEquals(0, kv.XDecodeObjectX(6, enc, TEXT_IN));
            assertEquals(5043, kv.ErrorCode);
            kv.XFreeHandleX(k);
        }
        long k = decode(kv, 6, rsa, TEXT_IN);
        assertArrayEquals(rsa, kv.XEncodeObjectX(k, 6, TEXT_OUT, new byte[0]));
        // A password past the frame's 256-byte buffer.
        byte[] longPw = "p".repeat(300).getBytes(StandardCharsets.US_ASCII);
        byte[] enc = kv.XEncodeObjectX(k, 6, TEXT_OUT, longPw);
        assertTrue(opensslAcceptsRsa(enc, "p".repeat(300)));
        long back = kv.XDecodeObjectX(6, enc, TEXT_IN, longPw);
        assertNotEquals(0, back);
        kv.XFreeHandleX(back);
        kv.XFreeHandleX(k);
    }

    @Test
    void encodeAndDecodeAgreeWithOpensslBase64() {
        KVTokvault kv = new KVTokvault();
        Random rnd = new Random(7);
        for (int n = 0; n <= 300; n++) {
            byte[] data = new byte[n];
            rnd.nextBytes(data);
            Tools.write("b64.in", data);
            String want = text(Tools.openssl("base64", "-in", "b64.in"));
            kv.ErrorCode = -1;
            assertEquals(want, kv.Encode(data, null), "length " + n);
            assertEquals(0, kv.ErrorCode);
            assertArrayEquals(data, kv.Decode(want, null), "length " + n);
            assertEquals(0, kv.ErrorCode);
        }
        byte[] der = Tools.read("cert.der");
        String pem = text(Tools.read("cert.pem"));
        assertEquals(pem, kv.Encode(der, "CERTIFICATE"));
        assertArrayEquals(der, kv.Decode("\n\n" + pem, "CERTIFICATE;X509 CERTIFICATE"));
        assertEquals("QUJD\n", kv.Encode("ABC", null));
        assertEquals("-----BEGIN X-----\nQUJD\n-----END X-----\n", kv.Encode("ABC", "X"));
        assertEquals("", kv.Encode((byte[]) null, null));
        assertEquals("", kv.Encode((String) null, null));
        assertEquals("-----BEGIN X-----\n-----END X-----\n", kv.Encode(new byte[0], "X"));
        kv.ErrorCode = -1;
        assertArrayEquals(new byte[0], kv.Decode(null, "CERTIFICATE"));
        assertEquals(0, kv.ErrorCode);
    }

    @Test
    void malformedInputGivesResultCodes() {
        KVTokvault kv = new KVTokvault();
        byte[] der = Tools.read("cert.der");
        String pem = text(Tools.read("cert.pem"));
        byte[] noise = new byte[900];
        new Random(3).nextBytes(noise);
        Object[][] decodes = {
            {1, null, 0, 5040}, {1, new byte[0], 0, 5040}, {1, Arrays.copyOf(der, der.length / 2), 0, 5040},
            {1, noise, 0, 5040}, {1, noise, TEXT_IN, 5008}, {3, der, 0, 5041}, {2, der, 0, 5044},
            {4, der, 0, 5042}, {7, der, 0, 5043}, {11, der, TEXT_IN, 5046}, {5, der, 0, 5045},
            {1, pem.replace("CERTIFICATE", "TRUSTED CERTIFICATE").getBytes(), TEXT_IN, 5008},
            {1, pem.replace("END CERTIFICATE", "END X509 CRL").getBytes(), TEXT_IN, 5040},
            {1, "QU*D".getBytes(), TEXT_IN, 5008}, {0, der, 0, 5005}, {8, der, 0, 5005},
            {9, der, 0, 5005}, {10, der, 0, 5005}, {14, der, 0, 5005},
        };
        for (Object[] c : decodes) {
            kv.ErrorCode = -1;
            assertEquals(0, kv.XDecodeObjectX((Integer) c[0], (byte[]) c[1], (Integer) c[2]));
            assertEquals((int) (Integer) c[3], kv.ErrorCode, "type " + c[0] + " code " + c[3]);
        }
        kv.ErrorCode = -1;
        assertNull(kv.Decode("QQ======", null));
        assertEquals(5008, kv.ErrorCode);
        assertNull(kv.Decode("-----BEGIN X-----\nQUJD\n-----END X-----\n", "CERTIFICATE"));
        assertEquals(5008, kv.ErrorCode);

        kv.ErrorCode = -1;
        assertNull(kv.XEncodeObjectX(0, 1, 0));
        assertEquals(5005, kv.ErrorCode);
        long cert = decode(kv, 1, der, 0);
        assertNull(kv.XEncodeObjectX(cert, 2, 0, SEL1));
        assertEquals(5006, kv.ErrorCode);
        kv.XFreeHandleX(cert);
    }
}
