package com.kestrova.crypto.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNull;

import com.kestrova.crypto.KVTokvault;
import java.nio.charset.StandardCharsets;
import java.util.Base64;
import org.junit.jupiter.api.Test;

/** PKCS#7 verification from Java and the output fields it writes. */
class Pkcs7VerifyTest {
    final KVTokvault kv = new KVTokvault();
    static final byte[] DATA = "signed from openssl\n".getBytes(StandardCharsets.US_ASCII);

    byte[] sign(String leaf, String... extra) {
        Tools.write("m.txt", DATA);
        String[] cmd = {"openssl", "cms", "-sign", "-binary", "-nodetach", "-outform", "DER", "-in", "m.txt",
                        "-signer", Tools.chain().resolve(leaf + ".pem").toString(), "-inkey",
                        Tools.chain().resolve(leaf + ".key").toString(), "-certfile",
                        Tools.chain().resolve("inter.pem").toString(), "-out", "s.p7"};
        Tools.must(cmd);
        return Tools.read("s.p7");
    }

    @Test
    void outputFieldsFollowTheLastCall() {
        long store = kv.XLoadStoreX(Tools.chainText("root.pem"), Tools.chainText("root.crl"));
        assertEquals(0, kv.ErrorCode);
        long p7 = kv.XDecodeObjectX(4, sign("good"), 0);
        assertEquals(0, kv.XPKCS7VerifyX(store, p7, DATA, null, 0, 1, 0));
        long cert = kv.hSignerCert, info = kv.hSignerInfo;
        assertNotEquals(0, cert);
        assertNotEquals(0, info);
        assertEquals("CN=Leaf good", kv.XCertGetSubjectX(cert, 0));
        assertEquals(0, kv.XPKCS7VerifyX(store, p7, null, "CN=Leaf good", 0, 0, 0));
        assertEquals("CN=Leaf good", kv.XCertGetSubjectX(kv.hSignerCert, 0));
        cert = kv.hSignerCert;
        // A failing call releases the last call's handles and leaves the fields 0.
        assertEquals(5037, kv.XPKCS7VerifyX(store, p7, "other".getBytes(), null, 0, 0, 0));
        assertEquals(0, kv.hSignerCert);
        assertEquals(0, kv.hSignerInfo);
        assertEquals(5037, kv.ErrorCode);
        assertNull(kv.XCertGetSubjectX(cert, 0));
        assertEquals(5005, kv.ErrorCode);
        kv.XFreeHandleX(p7);
        kv.XFreeHandleX(store);
    }

    @Test
    void textFormSetsTheTextsOnlyOnSuccess() {
        long store = kv.XLoadStoreX(Tools.chainText("root.pem"), null);
        String text = Base64.getEncoder().encodeToString(sign("good"));
        kv.strSignerCert = "before";
        kv.strSignerInfo = "before";
        assertEquals(5017, kv.PKCS7VerifyX(store, text, DATA, null, 1, 0x04, 0));
        assertEquals("before", kv.strSignerCert);
        assertEquals(0, kv.PKCS7VerifyX(store, text, DATA, null, 1, 0x80, 0));
        assertEquals(Base64.getEncoder().encodeToString(
                         Tools.openssl("x509", "-in", Tools.chain().resolve("good.pem").toString(),
                                       "-outform", "DER")),
                     kv.strSignerCert.replaceAll("\\s", ""));
        assertNotEquals("before", kv.strSignerInfo);
        assertEquals(5005, kv.PKCS7VerifyX(store, null, DATA, null, 1, 0, 0));
        long revoked = kv.XLoadStoreX(Tools.chainText("root.pem") + Tools.chainText("inter.pem"),
                                      Tools.chainText("crls.pem"));
        assertEquals(5021, kv.PKCS7VerifyX(revoked, Base64.getEncoder().encodeToString(sign("keycomp")),
                                           DATA, null, 2, 0, 0));
        kv.XFreeHandleX(revoked);
        kv.XFreeHandleX(store);
    }
}
