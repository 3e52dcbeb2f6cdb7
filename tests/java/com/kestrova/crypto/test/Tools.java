package com.kestrova.crypto.test;

import com.kestrova.crypto.KVTokvault;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

/** Runs the independent tools (openssl, softhsm2-util, pkcs11-tool) for tests. */
public final class Tools {
    private Tools() {}

    /** The test's own folder (with its SoftHSM2 token directory). */
    public static Path work() {
        String w = System.getenv("KV_TEST_WORK");
        return Path.of(w != null ? w : System.getProperty("java.io.tmpdir"));
    }

    private static Path chain;

    /** The three-level chain of tests/data/chain/gen.sh, made once per run. */
    public static synchronized Path chain() {
        if (chain == null) {
            Path dir = work().resolve("chain");
            must(System.getenv("KV_SOURCE_DIR") + "/tests/data/chain/gen.sh", dir.toString());
            chain = dir;
        }
        return chain;
    }

    public static String chainText(String name) {
        try {
            return Files.readString(chain().resolve(name));
        } catch (IOException e) {
            throw new AssertionError(e);
        }
    }

    public static String softhsmModule() {
        for (String p : new String[] {"/usr/lib/softhsm/libsofthsm2.so",
                                      "/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so"}) {
            if (Files.exists(Path.of(p))) return p;
        }
        return "/usr/lib/softhsm/libsofthsm2.so";
    }

    public static final class Result {
        public final int exit;
        public final byte[] out;
        public final String err;

        Result(int exit, byte[] out, String err) {
            this.exit = exit;
            this.out = out;
            this.err = err;
        }

        public String text() {
            return new String(out, java.nio.charset.StandardCharsets.UTF_8);
        }
    }

    /** Runs a command, feeding stdin (may be null). */
    public static Result run(byte[] stdin, String... cmd) {
        try {
            ProcessBuilder pb = new ProcessBuilder(cmd);
            pb.directory(work().toFile());
            pb.environment().remove("LD_PRELOAD");  // the sanitizer runtimes are for this VM only
            Process p = pb.start();
            if (stdin != null) p.getOutputStream().write(stdin);
            p.getOutputStream().close();
            ByteArrayOutputStream err = new ByteArrayOutputStream();
            Thread t = new Thread(() -> copy(p.getErrorStream(), err));
            t.start();
            byte[] out = p.getInputStream().readAllBytes();
            int rc = p.waitFor();
            t.join();
            return new Result(rc, out, err.toString());
        } catch (IOException | InterruptedException e) {
            throw new RuntimeException(e);
        }
    }

    /** Runs a command that must succeed; returns its stdout. */
    public static byte[] must(String... cmd) {
        Result r = run(null, cmd);
        if (r.exit != 0) {
            throw new AssertionError(String.join(" ", cmd) + " failed: " + r.err);
        }
        return r.out;
    }

    public static byte[] openssl(String... args) {
        List<String> cmd = new ArrayList<>();
        cmd.add("openssl");
        for (String a : args) cmd.add(a);
        return must(cmd.toArray(new String[0]));
    }

    public static Path file(String name) {
        return work().resolve(name);
    }

    public static byte[] read(String name) {
        try {
            return Files.readAllBytes(file(name));
        } catch (IOException e) {
            throw new RuntimeException(e);
        }
    }

    public static void write(String name, byte[] data) {
        try {
            Files.write(file(name), data);
        } catch (IOException e) {
            throw new RuntimeException(e);
        }
    }

    /** Makes the slot of the token with this serial the module's current slot. */
    public static void selectToken(KVTokvault kv, long module, String serial) {
        for (int slot = 0; !serial.equals(kv.XP11GetTokenSNX(module).trim()); slot++) {
            if (kv.XP11SetCurrentSlotX(module, slot + 1) != 0)
                throw new AssertionError("no slot holds token " + serial);
        }
    }

    /** Initialises a SoftHSM2 token in the test's token folder; returns its serial. */
    public static String initToken(String label, String soPin, String pin) {
        must("softhsm2-util", "--init-token", "--free", "--label", label, "--so-pin", soPin,
             "--pin", pin);
        String shown = new String(must("softhsm2-util", "--show-slots"));
        String serial = null;
        String[] lines = shown.split("\n");
        for (int i = 0; i < lines.length; i++) {
            String l = lines[i].trim();
            if (l.startsWith("Serial number:")) serial = l.substring(14).trim();
            if (l.startsWith("Label:") && l.substring(6).trim().equals(label)) return serial;
        }
        throw new AssertionError("token " + label + " not shown: " + shown);
    }

    private static void copy(InputStream in, ByteArrayOutputStream out) {
        try {
            in.transferTo(out);
        } catch (IOException ignored) {
            // the process ended
        }
    }
}
