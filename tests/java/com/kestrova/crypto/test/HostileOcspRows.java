package com.kestrova.crypto.test;

import static com.kestrova.crypto.test.HostileFixture.BAD_UTF16;
import static com.kestrova.crypto.test.HostileFixture.MIB_TEXT;

import com.kestrova.crypto.KVTokvault;
import java.io.IOException;
import java.io.UncheckedIOException;
import java.net.ServerSocket;
import java.util.List;

/** Hostile rows of the OCSP queries and the reachability test; no row waits on a network. */
final class HostileOcspRows {
    private HostileOcspRows() {}

    /** A loopback port where nothing listens. */
    static int closedPort() {
        try (ServerSocket s = new ServerSocket(0)) {
            return s.getLocalPort();
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }

    static void rows(HostileTable t, HostileFixture f) {
        KVTokvault kv = t.kv;
        int port = closedPort();
        String url = "http://127.0.0.1:" + port + "/";
        // For the optional handles 0 means none; every other hostile long is refused.
        List<HostileTable.Bad> notZero = f.handles().stream().filter(b -> !b.name().equals("0")).toList();

        t.on("OCSPVerifyCert")
            .fails("all null", 5005, () -> kv.OCSPVerifyCert(null, null, null, null, null, null, null))
            .fails("no URL", 5005, () -> kv.OCSPVerifyCert(null, null, null, f.certPem, f.certPem, null, null))
            .fails("1 MiB certificate text", 5040, () -> kv.OCSPVerifyCert(null, null, null, MIB_TEXT, null, null, url))
            .fails("unpaired surrogates as certificate", 5008, () -> kv.OCSPVerifyCert(null, null, null, BAD_UTF16, null, null, url))
            .fails("1 MiB store text", 5040, () -> kv.OCSPVerifyCert(null, null, null, f.certPem, MIB_TEXT, null, url))
            .fails("1 MiB responder text", 5040, () -> kv.OCSPVerifyCert(null, null, null, f.certPem, f.certPem, MIB_TEXT, url))
            .fails("key, wrong password", 5043, () -> kv.OCSPVerifyCert(null, new String(f.encKeyPem), "nope", f.certPem, f.certPem, null, url))
            .fails("1 MiB key text", 5043, () -> kv.OCSPVerifyCert(null, MIB_TEXT, null, f.certPem, f.certPem, null, url))
            .fails("issuer not in the store", 5015, () -> kv.OCSPVerifyCert(null, null, null, f.certPem, null, null, url))
            .fails("1 MiB URL", 5005, () -> kv.OCSPVerifyCert(null, null, null, f.certPem, f.certPem, null, "http://h/" + MIB_TEXT))
            .fails("surrogates in the path, nothing listens", 5502, () -> kv.OCSPVerifyCert(null, null, null, f.certPem, f.certPem, null, url + BAD_UTF16))
            .fails("signed, nothing listens", 5502, () -> kv.OCSPVerifyCert(f.certPem, new String(f.encKeyPem), "pw", f.certPem, f.certPem, f.certPem, url));

        t.on("XOCSPVerifyCertX")
            .each("certificate", f.handles(), 5005, h -> kv.XOCSPVerifyCertX(0, 0, h, f.store, 0, url))
            .each("store", f.handles(), 5005, h -> kv.XOCSPVerifyCertX(0, 0, f.cert, h, 0, url))
            .each("signer", notZero, 5005, h -> kv.XOCSPVerifyCertX(h, 0, f.cert, f.store, 0, url))
            .each("key", notZero, 5005, h -> kv.XOCSPVerifyCertX(0, h, f.cert, f.store, 0, url))
            .each("responder", notZero, 5005, h -> kv.XOCSPVerifyCertX(0, 0, f.cert, f.store, h, url))
            .fails("store as certificate", 5006, () -> kv.XOCSPVerifyCertX(0, 0, f.store, f.store, 0, url))
            .fails("certificate as store", 5006, () -> kv.XOCSPVerifyCertX(0, 0, f.cert, f.cert, 0, url))
            .fails("store as signer", 5006, () -> kv.XOCSPVerifyCertX(f.store, 0, f.cert, f.store, 0, url))
            .fails("public key as key", 5006, () -> kv.XOCSPVerifyCertX(0, f.pub, f.cert, f.store, 0, url))
            .fails("private key as responder", 5006, () -> kv.XOCSPVerifyCertX(0, 0, f.cert, f.store, f.priv, url))
            .fails("no URL", 5005, () -> kv.XOCSPVerifyCertX(0, 0, f.cert, f.store, 0, null))
            .fails("empty URL", 5005, () -> kv.XOCSPVerifyCertX(0, 0, f.cert, f.store, 0, ""))
            .fails("1 MiB URL", 5005, () -> kv.XOCSPVerifyCertX(0, 0, f.cert, f.store, 0, MIB_TEXT))
            .fails("port 65536", 5502, () -> kv.XOCSPVerifyCertX(0, 0, f.cert, f.store, 0, "http://127.0.0.1:65536/"))
            .fails("line break in the path", 5005, () -> kv.XOCSPVerifyCertX(0, 0, f.cert, f.store, 0, url + "\r\nX: y"))
            .fails("signed, nothing listens", 5502, () -> kv.XOCSPVerifyCertX(f.cert, f.priv, f.cert, f.store, f.cert, url));

        t.on("TrySocketConnect")
            .fails("null host", 5005, () -> kv.TrySocketConnect(null, 80))
            .fails("empty host", 5502, () -> kv.TrySocketConnect("", 80))
            .fails("1 MiB host", 5502, () -> kv.TrySocketConnect(MIB_TEXT, 80))
            .fails("nothing listens", 5502, () -> kv.TrySocketConnect("127.0.0.1", port))
            .fails("port 0", 5502, () -> kv.TrySocketConnect("127.0.0.1", 0))
            .fails("port -1", 5502, () -> kv.TrySocketConnect("127.0.0.1", -1))
            .fails("port 65536 + a closed one", 5502, () -> kv.TrySocketConnect("127.0.0.1", 65536 + port))
            .fails("port MIN", 5502, () -> kv.TrySocketConnect("127.0.0.1", Integer.MIN_VALUE))
            .fails("port MAX", 5502, () -> kv.TrySocketConnect("127.0.0.1", Integer.MAX_VALUE));
    }
}
