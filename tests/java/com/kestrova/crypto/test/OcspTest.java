package com.kestrova.crypto.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.kestrova.crypto.KVTokvault;
import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.net.ServerSocket;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;

/** OCSP queries and the reachability test from Java, against responders on loopback. */
class OcspTest {
    final KVTokvault kv = new KVTokvault();
    static Path fixtures;
    final List<Process> peers = new ArrayList<>();
    long store;

    static synchronized Path fixtures() {
        if (fixtures == null) {
            Path d = Tools.work().resolve("ocsp");
            Tools.must(System.getenv("KV_SOURCE_DIR") + "/tests/data/ocsp/gen.sh", d.toString());
            fixtures = d;
        }
        return fixtures;
    }

    static String text(String name) {
        try {
            return Files.readString(fixtures().resolve(name));
        } catch (IOException e) {
            throw new AssertionError(e);
        }
    }

    long cert(String name) {
        long h = kv.XDecodeObjectX(1, text(name).getBytes(StandardCharsets.US_ASCII), 0x2000);
        assertEquals(0, kv.ErrorCode, name);
        return h;
    }

    /** Starts a process whose first line names its port; stopped after the test by its id. */
    int start(String... cmd) throws IOException {
        ProcessBuilder pb = new ProcessBuilder(cmd).directory(fixtures().toFile());
        pb.redirectError(ProcessBuilder.Redirect.DISCARD);
        Process p = pb.start();
        peers.add(p);
        String line = new BufferedReader(new InputStreamReader(p.getInputStream())).readLine();
        Matcher m = Pattern.compile("(?:PORT |\\]:)(\\d+)").matcher(line == null ? "" : line);
        assertTrue(m.find(), "no port from " + cmd[0] + ": " + line);
        return Integer.parseInt(m.group(1));
    }

    int responder() throws IOException {
        return start("openssl", "ocsp", "-port", "0", "-index", "inter.db/index.txt", "-CA",
                     "inter.pem", "-rsigner", "ocsp.pem", "-rkey", "ocsp.key");
    }

    int peer(String... args) throws IOException {
        List<String> cmd = new ArrayList<>(List.of("python3",
            System.getenv("KV_SOURCE_DIR") + "/tests/data/ocsp/peer.py"));
        cmd.addAll(List.of(args));
        return start(cmd.toArray(new String[0]));
    }

    @BeforeEach
    void loadStore() {
        store = kv.XLoadStoreX(text("cas.pem"), null);
        assertEquals(0, kv.ErrorCode);
    }

    @AfterEach
    void stopPeers() throws InterruptedException {
        for (Process p : peers) {
            p.destroy();
            p.waitFor(10, TimeUnit.SECONDS);
        }
        kv.XFreeHandleX(store);
    }

    static String opensslSays(String leaf, String url) {
        Tools.Result r = Tools.run(null, "openssl", "ocsp", "-issuer", fixtures().resolve("inter.pem").toString(),
                                   "-cert", fixtures().resolve(leaf).toString(), "-CAfile",
                                   fixtures().resolve("cas.pem").toString(), "-url", url);
        return r.text() + r.err;
    }

    @Test
    void verdictsMatchOpensslOcsp() throws IOException {
        String url = "http://127.0.0.1:" + responder() + "/";
        long good = cert("good.pem"), revoked = cert("keycomp.pem");
        assertEquals(0, kv.XOCSPVerifyCertX(0, 0, good, store, 0, url));
        assertTrue(opensslSays("good.pem", url).contains("good.pem: good"));
        assertEquals(5021, kv.XOCSPVerifyCertX(0, 0, revoked, store, 0, url));
        assertEquals(5021, kv.ErrorCode);
        assertTrue(opensslSays("keycomp.pem", url).contains("Reason: keyCompromise"));

        long responder = cert("ocsp.pem");
        assertEquals(0, kv.XOCSPVerifyCertX(0, 0, good, store, responder, url));
        assertEquals(0, kv.OCSPVerifyCert(text("keycomp.pem"), text("keycomp-enc.key"), "secret",
                                          text("good.pem"), text("cas.pem"), text("ocsp.pem"), url));
        assertEquals(5021, kv.OCSPVerifyCert(null, null, null, text("keycomp.pem"), text("cas.pem"),
                                             null, url));
        assertEquals(5005, kv.OCSPVerifyCert(null, null, null, null, text("cas.pem"), null, url));
        assertEquals(5005, kv.ErrorCode);
        for (long h : new long[] {good, revoked, responder}) kv.XFreeHandleX(h);
    }

    @Test
    void handlesAreTakenOnlyAsTheirKind() throws IOException {
        String url = "http://127.0.0.1:" + responder() + "/";
        long good = cert("good.pem");
        long released = cert("good.pem");
        kv.XFreeHandleX(released);
        assertEquals(5006, kv.XOCSPVerifyCertX(0, 0, store, store, 0, url));
        assertEquals(5006, kv.XOCSPVerifyCertX(0, 0, good, good, 0, url));
        assertEquals(5006, kv.XOCSPVerifyCertX(store, 0, good, store, 0, url));
        assertEquals(5006, kv.XOCSPVerifyCertX(0, good, good, store, 0, url));
        assertEquals(5006, kv.XOCSPVerifyCertX(0, 0, good, store, store, url));
        assertEquals(5005, kv.XOCSPVerifyCertX(0, 0, released, store, 0, url));
        assertEquals(5005, kv.XOCSPVerifyCertX(released, 0, good, store, 0, url));
        assertEquals(5005, kv.XOCSPVerifyCertX(0, 12345, good, store, 0, url));
        assertEquals(5005, kv.XOCSPVerifyCertX(0, 0, good, store, released, url));
        assertEquals(5005, kv.XOCSPVerifyCertX(0, 0, good, store, 0, null));
        assertEquals(5005, kv.ErrorCode);
        kv.XFreeHandleX(good);
    }

    @Test
    void waitsAreBoundedAndUntrustedPeersRefused() throws IOException {
        long good = cert("good.pem");
        String silent = "http://127.0.0.1:" + peer("silent") + "/";
        long t = System.nanoTime();
        assertEquals(5504, kv.XOCSPVerifyCertX(0, 0, good, store, 0, silent));
        double took = (System.nanoTime() - t) / 1e9;
        assertTrue(took < 15, "took " + took + " s");
        int up = responder();
        int self = peer("tls", "tls-self.pem", "tls-self.key", Integer.toString(up));
        assertEquals(5503, kv.XOCSPVerifyCertX(0, 0, good, store, 0, "https://127.0.0.1:" + self + "/"));
        kv.XFreeHandleX(good);
    }

    @Test
    void trySocketConnect() throws IOException {
        int closed;
        try (ServerSocket s = new ServerSocket(0)) {
            closed = s.getLocalPort();
        }
        try (ServerSocket s = new ServerSocket(0, 8, java.net.InetAddress.getLoopbackAddress())) {
            assertEquals(0, kv.TrySocketConnect("127.0.0.1", s.getLocalPort()));
            assertEquals(0, kv.ErrorCode);
            assertEquals(5502, kv.TrySocketConnect("127.0.0.1", s.getLocalPort() + 65536));
        }
        assertEquals(5502, kv.TrySocketConnect("127.0.0.1", closed));
        assertEquals(5502, kv.ErrorCode);
        assertEquals(5502, kv.TrySocketConnect("a".repeat(70) + ".example", 80));
        assertEquals(5502, kv.TrySocketConnect("127.0.0.1", 0));
        assertEquals(5005, kv.TrySocketConnect(null, 80));
    }
}
