package com.kestrova.crypto.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;

import com.kestrova.crypto.KVTokvault;
import org.junit.jupiter.api.Test;

/** Keys and certificates out of PKCS#12 files made by openssl and keytool. */
class PfxTest {
    final KVTokvault kv = new KVTokvault();

    byte[] export(String... opts) {
        String[] head = {"openssl", "pkcs12", "-export", "-inkey", Tools.chain().resolve("good.key").toString(),
                         "-in", Tools.chain().resolve("good.pem").toString(), "-out", "p.p12"};
        String[] cmd = new String[head.length + opts.length];
        System.arraycopy(head, 0, cmd, 0, head.length);
        System.arraycopy(opts, 0, cmd, head.length, opts.length);
        Tools.must(cmd);
        return Tools.read("p.p12");
    }

    @Test
    void keysAndCertificatesByIndex() {
        for (String[] form : new String[][] {{"-passout", "pass:pw"}, {"-legacy", "-passout", "pass:pw"}}) {
            byte[] pfx = export(form);
            long key = kv.PFX_XGetPrivateKeyX(pfx, "pw", 0);
            assertEquals(0, kv.ErrorCode);
            long cert = kv.PFX_XGetCertificateX(pfx, "pw", 0);
            assertEquals("CN=Leaf good", kv.XCertGetSubjectX(cert, 0));
            assertEquals(0, kv.XCheckKeyPairX(key, kv.XCertGetPublicKeyX(cert)));
            assertEquals(0, kv.PFX_XGetCertificateX(pfx, "pw", 1));
            assertEquals(5101, kv.ErrorCode);
            assertEquals(0, kv.PFX_XGetPrivateKeyX(pfx, "wrong", 0));
            assertEquals(5071, kv.ErrorCode);
            kv.XFreeHandleX(key);
            kv.XFreeHandleX(cert);
        }
        byte[] empty = export("-passout", "pass:");
        long key = kv.PFX_XGetPrivateKeyX(empty, null, 0);
        assertNotEquals(0, key);
        kv.XFreeHandleX(key);
        key = kv.PFX_XGetPrivateKeyX(empty, "", 0);
        assertNotEquals(0, key);
        kv.XFreeHandleX(key);
        assertEquals(0, kv.PFX_XGetPrivateKeyX(new byte[] {0x30, 0x03, 0x02, 0x01, 0x03}, "pw", 0));
        assertEquals(5046, kv.ErrorCode);
    }

    @Test
    void keytoolStore() {
        Tools.must("keytool", "-genkeypair", "-storetype", "PKCS12", "-keystore", Tools.file("kt.p12").toString(),
                   "-storepass", "changeit", "-alias", "me", "-keyalg", "RSA", "-dname", "CN=from keytool",
                   "-validity", "2");
        byte[] pfx = Tools.read("kt.p12");
        long cert = kv.PFX_XGetCertificateX(pfx, "changeit", 0);
        assertEquals("CN=from keytool", kv.XCertGetSubjectX(cert, 0));
        long key = kv.PFX_XGetPrivateKeyX(pfx, "changeit", 0);
        assertEquals(0, kv.XCheckKeyPairX(key, kv.XCertGetPublicKeyX(cert)));
        kv.XFreeHandleX(cert);
        kv.XFreeHandleX(key);
    }
}
