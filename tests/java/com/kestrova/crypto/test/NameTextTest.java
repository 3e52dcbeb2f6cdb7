package com.kestrova.crypto.test;

import static org.junit.jupiter.api.Assertions.assertEquals;

import com.kestrova.crypto.KVTokvault;
import java.nio.charset.StandardCharsets;
import org.junit.jupiter.api.Test;

/** Names and times of openssl-made certificates and requests, read from Java. */
class NameTextTest {
    static KVTokvault kv = new KVTokvault();

    static String config(String mask, String dn) {
        String cnf = "[req]\ndistinguished_name=dn\nprompt=no\nutf8=yes\nstring_mask=" + mask
                     + "\n[dn]\n" + dn + "\n";
        Tools.write("n.cnf", cnf.getBytes(StandardCharsets.UTF_8));
        return Tools.file("n.cnf").toString();
    }

    @Test
    void namesOfOpensslCertificatesAreCrLfText() {
        String[][] cases = {
            // string mask, name section, expected text
            {"utf8only", "C=TW\nO=Kestrova, Inc.\nx.1.2.3.4=a=b\nCN=Zoë 中文\nemailAddress=z@kestrova.tw",
             "C=TW\r\nO=Kestrova, Inc.\r\n1.2.3.4=a=b\r\nCN=Zoë 中文\r\nEmail=z@kestrova.tw"},
            {"MASK:0x802", "C=TW\nCN=Zoë 中文", "C=TW\r\nCN=Zoë 中文"},  // BMPString CN
            {"default", "CN=Only", "CN=Only"},
        };
        for (String[] c : cases) {
            Tools.openssl("req", "-x509", "-config", config(c[0], c[1]), "-newkey", "rsa:2048", "-nodes",
                          "-keyout", Tools.file("n.key").toString(), "-set_serial", "0x00C0FFEE",
                          "-days", "3", "-outform", "DER", "-out", Tools.file("n.der").toString());
            long cert = kv.XDecodeObjectX(1, Tools.read("n.der"), 0);
            assertEquals(0, kv.ErrorCode);
            assertEquals(c[2], kv.XCertGetSubjectX(cert, 0), c[1]);
            assertEquals(c[2], kv.XCertGetIssuerX(cert, 1), c[1]);
            String dates = new String(Tools.openssl("x509", "-inform", "DER", "-in",
                                                    Tools.file("n.der").toString(), "-noout",
                                                    "-startdate", "-dateopt", "iso_8601"));
            // notBefore=2027-01-01 06:47:29Z
            String iso = dates.trim().substring("notBefore=".length());
            String want = iso.replaceAll("[-: Z]", "") + "+0000";
            assertEquals(want, kv.XCertGetNotBeforeX(cert, 0));
            kv.XFreeHandleX(cert);

            Tools.openssl("req", "-new", "-config", config(c[0], c[1]), "-key",
                          Tools.file("n.key").toString(), "-outform", "DER", "-out",
                          Tools.file("n.csr").toString());
            long req = kv.XDecodeObjectX(2, Tools.read("n.csr"), 0);
            assertEquals(0, kv.ErrorCode);
            assertEquals(c[2], kv.XCertReqGetSubjectX(req, 0), c[1]);
            kv.XFreeHandleX(req);
        }
    }

    @Test
    void charactersBeyondTheBmpReachTheNameAsOneCharacter() {
        String cn = "\uD840\uDC00\u5927\u6587";  // U+20000, then two BMP ideographs
        long cert = kv.XCertficiateCreateX();
        assertEquals(0, kv.XCertSetSubjectX(cert, "C=TW\nCN=" + cn));
        assertEquals("C=TW\r\nCN=" + cn, kv.XCertGetSubjectX(cert, 0));
        long req = kv.XCertReqCreateX();
        assertEquals(0, kv.XCertReqSetSubjectX(req, "CN=" + cn));
        assertEquals("CN=" + cn, kv.XCertReqGetSubjectX(req, 0));
        // A surrogate without its pair is not a character: it becomes U+FFFD.
        assertEquals(0, kv.XCertReqSetSubjectX(req, "CN=a\uD840b"));
        assertEquals("CN=a\uFFFDb", kv.XCertReqGetSubjectX(req, 0));
        kv.XFreeHandleX(req);
        kv.XFreeHandleX(cert);
    }
}
