package com.kestrova.crypto.test;

import static com.kestrova.crypto.test.SoakWork.KINDS;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.kestrova.crypto.KVTokvault;
import com.sun.management.HotSpotDiagnosticMXBean;
import java.io.IOException;
import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Base64;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.atomic.AtomicLongArray;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.IntStream;
import javax.management.ObjectName;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/**
 * 16 threads at once, for KV_SOAK_SECONDS (or -Dkv.soak.seconds; 20 by default), taking turns over
 * the kinds of SoakWork: decoding, raw and PKCS#7 signing and verifying with software keys and
 * their twins on the token, building certificates and requests, envelopes opened in software and
 * on the token, chain checks with CRLs against one shared store, PKCS#12 files, token objects. Each
 * thread has its own session of one module loaded with XP11MTInitX. Every step's transcript must
 * equal the one a single thread wrote first, and the native resident size must stay flat.
 */
class SoakTest {
    static final int THREADS = 16;
    static final int VARIANTS = 8;
    static final String PIN = "123456";
    static final int SHA256 = 4 | 0x10000;
    static final int TEXT_IN = 0x2000;
    /** Share of the time before the first resident-size reading. */
    static final double WARM_UP = 0.4;
    /**
     * Growth after the warm-up allowed per completed step, and at least: with the C2 compiler on,
     * its arenas swing the C heap by up to some 15 MiB; without it (tests/CMakeLists.txt turns it
     * off for this test), the resident size is flat to 1 or 2 MiB.
     */
    static final long LEAK_PER_STEP = 256, LEAK_FLOOR = 4L << 20, LEAK_FLOOR_C2 = 32L << 20;

    static byte[] certDer, privDer, pubDer, p7Der, goodP7;
    static final byte[] SIGNED = "signed for the soak".getBytes(StandardCharsets.US_ASCII);
    static long store, soakKey, goodCert, goodKey, goodP7Handle;
    static String certPem, goodPem, goodKeyPem, revokedP7Text;
    static final Map<String, byte[]> leafPem = new HashMap<>();
    static final byte[][] softSig = new byte[VARIANTS][];
    static byte[][] pfxFiles;
    static long module, mainSession;
    static String serial;
    static final String[][] expected = new String[KINDS.length][VARIANTS];

    static void tool(String... args) {
        List<String> cmd = new ArrayList<>(List.of("pkcs11-tool", "--module", Tools.softhsmModule(),
                                                   "--token-label", "soak", "--login", "--pin", PIN));
        cmd.addAll(Arrays.asList(args));
        Tools.must(cmd.toArray(new String[0]));
    }

    /** The kinds that run: those whose name contains KV_SOAK_ONLY (all without it). */
    static int[] active() {
        String only = System.getenv("KV_SOAK_ONLY");
        return IntStream.range(0, KINDS.length)
            .filter(k -> only == null || only.isEmpty() || KINDS[k].name().contains(only))
            .toArray();
    }

    static long seconds() {
        String s = System.getProperty("kv.soak.seconds", System.getenv("KV_SOAK_SECONDS"));
        return s == null || s.isEmpty() ? 20 : Long.parseLong(s);
    }

    static String chainFile(String name) {
        return Tools.chain().resolve(name).toString();
    }

    /** Attached signed data over SIGNED by a leaf of the chain, made by openssl. */
    static byte[] chainSigned(String leaf) {
        return Tools.openssl("cms", "-sign", "-binary", "-nodetach", "-outform", "DER", "-in",
                             Tools.file("m.txt").toString(), "-signer", chainFile(leaf + ".pem"), "-inkey",
                             chainFile(leaf + ".key"), "-certfile", chainFile("inter.pem"));
    }

    static long must(KVTokvault kv, long h) {
        assertEquals(0, kv.ErrorCode);
        assertNotEquals(0, h);
        return h;
    }

    /** A PKCS#12 file of the good leaf's key and certificate, password "pw", in openssl's form opts. */
    static byte[] pfx(String... opts) {
        List<String> cmd = new ArrayList<>(List.of("pkcs12", "-export", "-iter", "500", "-inkey",
                                                   chainFile("good.key"), "-in", chainFile("good.pem"),
                                                   "-passout", "pass:pw", "-out", "p.p12"));
        cmd.addAll(Arrays.asList(opts));
        Tools.openssl(cmd.toArray(new String[0]));
        return Tools.read("p.p12");
    }

    /** The soak's own self-signed pair, and signed data by it. */
    static void soakFiles() {
        String key = Tools.file("k.pem").toString();
        Tools.openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", key);
        privDer = Tools.openssl("pkcs8", "-topk8", "-nocrypt", "-in", key, "-outform", "DER");
        pubDer = Tools.openssl("pkey", "-in", key, "-pubout", "-outform", "DER");
        Tools.openssl("req", "-x509", "-new", "-key", key, "-subj", "/C=TW/O=Soak/CN=soak", "-days", "30",
                      "-addext", "keyUsage=critical,digitalSignature,keyCertSign", "-out",
                      Tools.file("c.pem").toString());
        certPem = new String(Tools.read("c.pem"), StandardCharsets.US_ASCII);
        certDer = Tools.openssl("x509", "-in", Tools.file("c.pem").toString(), "-outform", "DER");
        Tools.write("c.der", certDer);
        Tools.openssl("rsa", "-in", key, "-outform", "DER", "-out", Tools.file("k.der").toString());
        Tools.write("m.txt", SIGNED);
        p7Der = Tools.openssl("cms", "-sign", "-binary", "-nodetach", "-outform", "DER", "-in",
                              Tools.file("m.txt").toString(), "-signer", Tools.file("c.pem").toString(),
                              "-inkey", key);
    }

    /** The chain's leaves; the good one's key as text, signed data by it and PKCS#12 files of it. */
    static void chainFiles() {
        goodPem = Tools.chainText("good.pem");
        goodKeyPem = new String(Tools.openssl("rsa", "-in", chainFile("good.key"), "-traditional"),
                                StandardCharsets.US_ASCII);
        for (String leaf : new String[] {"good", "keycomp", "cacomp", "removed", "plain", "other"})
            leafPem.put(leaf, Tools.chainText(leaf + ".pem").getBytes(StandardCharsets.US_ASCII));
        goodP7 = chainSigned("good");
        revokedP7Text = Base64.getEncoder().encodeToString(chainSigned("keycomp"));
        Tools.openssl("rsa", "-in", chainFile("good.key"), "-outform", "DER", "-out", Tools.file("g.der").toString());
        Tools.openssl("x509", "-in", chainFile("good.pem"), "-outform", "DER", "-out", Tools.file("gc.der").toString());
        pfxFiles = new byte[][] {pfx(), pfx("-legacy")};
    }

    @BeforeAll
    static void setUp() {
        soakFiles();
        chainFiles();
        serial = Tools.initToken("soak", "12345678", PIN);
        tool("--write-object", Tools.file("c.der").toString(), "--type", "cert", "--label", "soak", "--id", "01");
        tool("--write-object", Tools.file("k.der").toString(), "--type", "privkey", "--label", "soak", "--id", "01");
        tool("--write-object", Tools.file("c.der").toString(), "--type", "data", "--label", "blob");
        tool("--write-object", Tools.file("gc.der").toString(), "--type", "cert", "--label", "good", "--id", "02");
        tool("--write-object", Tools.file("g.der").toString(), "--type", "privkey", "--label", "good", "--id", "02");

        KVTokvault kv = new KVTokvault();
        store = must(kv, kv.XLoadStoreX(Tools.chainText("cas.pem") + certPem, Tools.chainText("crls.pem")));
        soakKey = must(kv, kv.XDecodeObjectX(6, privDer, 0));
        goodCert = must(kv, kv.XDecodeObjectX(1, leafPem.get("good"), TEXT_IN));
        goodKey = must(kv, kv.XDecodeObjectX(6, goodKeyPem.getBytes(StandardCharsets.US_ASCII), TEXT_IN));
        goodP7Handle = must(kv, kv.XDecodeObjectX(4, goodP7, 0));
        for (int v = 0; v < VARIANTS; v++) softSig[v] = kv.XPureSignX(soakKey, SoakWork.message(v), SHA256);
        module = kv.XP11MTInitX(Tools.softhsmModule());
        assertEquals(0, kv.ErrorCode);
        Tools.selectToken(kv, module, serial);
        mainSession = kv.XP11OpenSessionX(module);
        assertEquals(0, kv.ErrorCode);
        // The login holds for every session of the module: the private keys are found too.
        assertEquals(0, kv.XP11LoginX(mainSession, PIN));
        for (int k = 0; k < KINDS.length; k++)
            for (int v = 0; v < VARIANTS; v++) expected[k][v] = step(kv, mainSession, k, v);
        // The token twins give the software kinds' very bytes.
        assertEquals(Arrays.asList(expected[index("pkcs7 sign")]),
                     Arrays.asList(expected[index("pkcs7 token sign")]));
    }

    static int index(String kind) {
        for (int k = 0; k < KINDS.length; k++)
            if (KINDS[k].name().equals(kind)) return k;
        throw new AssertionError(kind);
    }

    static String step(KVTokvault kv, long session, int k, int v) {
        SoakWork.Transcript t = new SoakWork.Transcript(kv);
        KINDS[k].step().run(kv, session, v, t);
        return t.text();
    }

    @AfterAll
    static void tearDown() {
        KVTokvault kv = new KVTokvault();
        kv.XP11LogoutX(mainSession);
        kv.XP11CloseSessionX(mainSession);
        kv.XP11FinalX(module);
        for (long h : new long[] {store, soakKey, goodCert, goodKey, goodP7Handle}) kv.XFreeHandleX(h);
    }

    /**
     * Resident memory outside the Java heap, in bytes: the sum of Rss over the mappings of
     * /proc/self/smaps that lie outside the heap's reserved range (which the collector grows and
     * shrinks as it likes). What remains is the C heap and mappings of the library, OpenSSL,
     * SoftHSM2 and the virtual machine's own native memory (code cache, metaspace, threads).
     */
    static long nativeResident(long[] heap) throws IOException {
        long sum = 0;
        boolean inHeap = false;
        for (String line : Files.readAllLines(Path.of("/proc/self/smaps"))) {
            char c = line.isEmpty() ? ' ' : line.charAt(0);
            if (c >= '0' && c <= '9' || c >= 'a' && c <= 'f') {  // a mapping's line; its fields start upper-case
                int dash = line.indexOf('-');
                long lo = Long.parseUnsignedLong(line.substring(0, dash), 16);
                inHeap = Long.compareUnsigned(lo, heap[0]) >= 0 && Long.compareUnsigned(lo, heap[1]) < 0;
            } else if (line.startsWith("Rss:") && !inHeap) {
                sum += Long.parseLong(line.substring(4).replace("kB", "").trim()) << 10;
            }
        }
        return sum;
    }

    /** The Java heap's reserved range, from the virtual machine's own heap report. */
    static long[] heapRange() throws Exception {
        String info = (String) ManagementFactory.getPlatformMBeanServer().invoke(
            new ObjectName("com.sun.management:type=DiagnosticCommand"), "gcHeapInfo", new Object[] {null},
            new String[] {String[].class.getName()});
        Matcher m = Pattern.compile("\\[0x([0-9a-f]+), 0x([0-9a-f]+)\\)").matcher(info);
        assertTrue(m.find(), info);
        return new long[] {Long.parseUnsignedLong(m.group(1), 16), Long.parseUnsignedLong(m.group(2), 16)};
    }

    /** Whether the C2 compiler runs (tiered compilation up to its level 4). */
    static boolean c2() {
        HotSpotDiagnosticMXBean vm = ManagementFactory.getPlatformMXBean(HotSpotDiagnosticMXBean.class);
        return !vm.getVMOption("UseCompiler").getValue().equals("false")
            && Integer.parseInt(vm.getVMOption("TieredStopAtLevel").getValue()) >= 4;
    }

    static long vmRss() throws IOException {
        for (String line : Files.readAllLines(Path.of("/proc/self/status")))
            if (line.startsWith("VmRSS:")) return Long.parseLong(line.substring(6).replace("kB", "").trim()) << 10;
        throw new AssertionError("no VmRSS");
    }

    static long sum(AtomicLongArray a) {
        long n = 0;
        for (int i = 0; i < a.length(); i++) n += a.get(i);
        return n;
    }

    /** What the threads share: the first fault of any, the steps done of each kind and thread. */
    static final class Run {
        final long end;
        final int[] kinds = active();
        final ConcurrentLinkedQueue<String> faults = new ConcurrentLinkedQueue<>();
        final AtomicLongArray done = new AtomicLongArray(KINDS.length), perThread = new AtomicLongArray(THREADS);

        Run(long end) {
            this.end = end;
        }

        /** Thread id's steps on its own session, each kind in turn, until the end or a fault. */
        void work(int id) {
            KVTokvault kv = new KVTokvault();
            long session = kv.XP11OpenSessionX(module);
            if (kv.ErrorCode != 0) {
                faults.add("thread " + id + ": open session " + kv.ErrorCode);
                return;
            }
            int k = 0, v = 0;
            try {
                for (int i = id; System.nanoTime() < end && faults.isEmpty(); i++) {
                    k = kinds[i % kinds.length];
                    v = i / kinds.length % VARIANTS;
                    String got = step(kv, session, k, v);
                    if (!got.equals(expected[k][v]))
                        faults.add("thread " + id + " " + KINDS[k].name() + " variant " + v + ":\n" + got);
                    perThread.incrementAndGet(id);
                    done.incrementAndGet(k);
                }
            } catch (Throwable e) {
                faults.add("thread " + id + " " + KINDS[k].name() + " variant " + v + ": " + e);
            } finally {
                if (kv.XP11CloseSessionX(session) != 0) faults.add("thread " + id + ": close " + kv.ErrorCode);
            }
        }
    }

    @Test
    void sixteenThreadsAgreeWithOneThread() throws Exception {
        long[] heap = heapRange();
        long start = System.nanoTime(), span = seconds() * 1_000_000_000L;
        Run run = new Run(start + span);
        assertNotEquals(0, run.kinds.length, "no kind is named " + System.getenv("KV_SOAK_ONLY"));
        List<Thread> threads = new ArrayList<>();
        for (int t = 0; t < THREADS; t++) {
            final int id = t;
            threads.add(new Thread(() -> run.work(id), "soak-" + t));
        }
        for (Thread t : threads) t.start();
        // Both readings are taken while every thread works, so that work in flight counts alike.
        Thread.sleep((long) (span * WARM_UP) / 1_000_000);
        long warmSteps = sum(run.done), warmNative = nativeResident(heap), warmRss = vmRss();
        Thread.sleep(Math.max(0, (start + span - span / 50 - System.nanoTime()) / 1_000_000));
        long endSteps = sum(run.done), endNative = nativeResident(heap), endRss = vmRss();
        for (Thread t : threads) t.join();
        assertEquals(List.of(), new ArrayList<>(run.faults));

        StringBuilder kinds = new StringBuilder();
        for (int k : run.kinds) {
            assertNotEquals(0, run.done.get(k), KINDS[k].name() + " never ran");
            kinds.append(kinds.length() == 0 ? "" : ", ").append(KINDS[k].name()).append(' ').append(run.done.get(k));
        }
        for (int t = 0; t < THREADS; t++) assertNotEquals(0, run.perThread.get(t), "thread " + t + " did no step");
        System.out.println("soak: " + sum(run.done) + " steps in " + seconds() + " s on " + THREADS + " threads: "
                           + kinds);

        long growth = endNative - warmNative, steps = endSteps - warmSteps;
        long bound = Math.max(c2() ? LEAK_FLOOR_C2 : LEAK_FLOOR, steps * LEAK_PER_STEP);
        System.out.printf("soak: VmRSS %d KiB after the warm-up, %d KiB at the end; outside the Java heap %d KiB"
                              + " then %d KiB: %+d bytes over %d steps (%.0f a step), bound %d KiB%s%n",
                          warmRss >> 10, endRss >> 10, warmNative >> 10, endNative >> 10, growth, steps,
                          steps == 0 ? 0.0 : (double) growth / steps, bound >> 10, c2() ? " (C2 on)" : "");
        String preload = System.getenv("LD_PRELOAD");
        if (preload != null && preload.contains("asan")) {
            // The sanitizer's allocator holds freed memory in quarantine: its resident size says nothing.
            System.out.println("soak: under the address sanitizer, the resident size is not held to the bound");
            return;
        }
        assertTrue(growth < bound, "native resident size grew by " + growth + " bytes over " + steps + " steps");
    }
}
