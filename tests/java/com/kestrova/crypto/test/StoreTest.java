package com.kestrova.crypto.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.kestrova.crypto.KVTokvault;
import java.nio.charset.StandardCharsets;
import org.junit.jupiter.api.Test;

/** Stores, chain checks and PKCS#7 containers from Java, against openssl. */
class StoreTest {
    final KVTokvault kv = new KVTokvault();

    long cert(String name) {
        long h = kv.XDecodeObjectX(1, Tools.chainText(name).getBytes(StandardCharsets.US_ASCII), 0x2000);
        assertEquals(0, kv.ErrorCode, name);
        return h;
    }

    String opensslVerify(String... args) {
        String[] cmd = new String[args.length + 3];
        cmd[0] = "openssl";
        cmd[1] = "verify";
        cmd[2] = "-CAfile";
        System.arraycopy(args, 0, cmd, 3, args.length);
        Tools.Result r = Tools.run(null, cmd);
        return r.text() + r.err;
    }

    @Test
    void chainChecksGiveWhatOpensslVerifySays() {
        String cas = Tools.chain().resolve("cas.pem").toString();
        String crls = Tools.chain().resolve("crls.pem").toString();
        String leaf = Tools.chain().resolve("keycomp.pem").toString();
        String good = Tools.chain().resolve("good.pem").toString();
        long store = kv.XLoadStoreX(Tools.chainText("cas.pem"), Tools.chainText("crls.pem"));
        assertEquals(0, kv.ErrorCode);
        long revoked = cert("keycomp.pem"), fine = cert("good.pem");

        assertEquals(5021, kv.XVerifyCertChainX(revoked, store, 2, 0));
        assertTrue(opensslVerify(cas, "-crl_check", "-CRLfile", crls, leaf).contains("certificate revoked"));
        assertEquals(0, kv.XVerifyCertChainX(revoked, store, 0, 0));
        assertTrue(opensslVerify(cas, leaf).contains(": OK"));
        int after = 2051222400;  // 2035-01-01, after the leaves' notAfter
        assertEquals(5011, kv.XVerifyCertChainX(fine, store, 0, after));
        assertTrue(opensslVerify(cas, "-attime", Integer.toString(after), good)
                       .contains("certificate has expired"));
        assertEquals(5011, kv.ErrorCode);

        assertEquals(0, kv.XValidateCertificateX(fine, "CN=Leaf good", 0));
        assertEquals(5014, kv.XValidateCertificateX(fine, "CN=Leaf other", -1));
        assertEquals(5011, kv.XValidateCertificateX(fine, null, after));
        assertEquals(5006, kv.XVerifyCertChainX(store, store, 0, 0));
        assertEquals(5005, kv.XVerifyCertChainX(fine, 0, 0, 0));
        kv.XFreeHandleX(revoked);
        kv.XFreeHandleX(fine);
        kv.XFreeHandleX(store);
    }

    @Test
    void storesFilledOneObjectAtATime() {
        long store = kv.XLoadStoreX(Tools.chainText("root.pem"), null);
        assertEquals(0, kv.ErrorCode);
        long crl = kv.XDecodeObjectX(3, Tools.chainText("inter.crl").getBytes(StandardCharsets.US_ASCII), 0x2000);
        assertEquals(5401, kv.XAddCRLToStoreX(store, crl));
        long inter = cert("inter.pem");
        assertEquals(0, kv.XAddCertToStoreX(store, inter));
        assertEquals(0, kv.XAddCRLToStoreX(store, crl));
        long leaf = cert("cacomp.pem");
        assertEquals(5022, kv.XVerifyCertChainX(leaf, store, 2, 0));
        // The moved objects' handles are empty now, and still released.
        assertEquals(5005, kv.XAddCertToStoreX(store, inter));
        kv.XFreeHandleX(inter);
        kv.XFreeHandleX(crl);
        kv.XFreeHandleX(leaf);
        kv.XFreeHandleX(store);
        assertEquals(0, kv.XLoadStoreX(" \n", null));
        assertEquals(5040, kv.ErrorCode);
    }

    @Test
    void containerCopyListsTheSameCertificatesForOpenssl() {
        long p7 = kv.XPKCS7CreateX();
        assertEquals(0, kv.ErrorCode);
        assertEquals(-1, kv.XPKCS7GetCertCountX(p7));
        for (String name : new String[] {"inter.pem", "good.pem", "root.pem"}) {
            long c = cert(name);
            assertEquals(0, kv.XPKCS7AddCertificateX(p7, c));
            kv.XFreeHandleX(c);
        }
        assertEquals(3, kv.XPKCS7GetCertCountX(p7));
        long user = kv.XPKCS7GetUserCertificateX(p7);
        assertEquals("CN=Leaf good", kv.XCertGetSubjectX(user, 0));
        long copy = kv.XPKCS7GetCertChainX(p7);
        assertNotEquals(0, copy);
        Tools.write("copy.p7", kv.XEncodeObjectX(copy, 4, 0));
        String listed = Tools.run(null, "openssl", "pkcs7", "-inform", "DER", "-in",
                                  Tools.file("copy.p7").toString(), "-print_certs").text();
        assertEquals(strip(Tools.chainText("inter.pem") + Tools.chainText("good.pem")
                           + Tools.chainText("root.pem")),
                     strip(listed));
        assertEquals(0, kv.XPKCS7GetSignerInfoCountX(copy));
        assertEquals(0, kv.XPKCS7GetSignerInfoX(copy, 0));
        assertEquals(5035, kv.ErrorCode);
        assertEquals(0, kv.XPKCS7GetContentX(copy).length);
        assertEquals(0, kv.XPKCS7GetCertX(copy, 3));
        assertEquals(5005, kv.ErrorCode);
        kv.XFreeHandleX(copy);
        kv.XFreeHandleX(user);
        kv.XFreeHandleX(p7);
    }

    /** The PEM blocks of a text, without the subject and issuer lines openssl adds. */
    static String strip(String pem) {
        StringBuilder b = new StringBuilder();
        for (String line : pem.split("\n"))
            if (!line.isBlank() && !line.startsWith("subject=") && !line.startsWith("issuer="))
                b.append(line.trim()).append('\n');
        return b.toString();
    }
}
