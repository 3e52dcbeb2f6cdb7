package kvbench;

import com.kestrova.crypto.KVTokvault;
import java.util.Locale;

/**
 * What a native call costs: the empty frame, and calls that store their
 * result code in ErrorCode (a cheap getter on a real handle, a real handle
 * refused after its checks, handle 0, a handle of the wrong type and a value
 * never handed out), each beside a bench-only native that does
 * the same with nothing else (no work; a field ID found once), at 1 thread
 * and at many. Figures are nanoseconds per call on each thread.
 *
 * <p>java kvbench.FrameBench input-folder [-Dkv.threads=1,16]
 */
public final class FrameBench {
    private static final int CALLS = 1000;

    private FrameBench() {}

    public static void main(String[] args) throws Exception {
        Bench.Inputs in = new Bench.Inputs(args[0]);
        KVTokvault kv = new KVTokvault();
        long cert = ScaleBench.decode(kv, 1, in.cert);
        long pub = ScaleBench.decode(kv, 7, in.pub);
        int want = kv.XCertGetKeyUsagesX(cert);
        int wantCode = kv.ErrorCode;

        Bench.Side refEmpty = Bench.javaSide("bench empty native", i -> {
            RefFrames r = new RefFrames();
            return () -> {
                for (int k = 0; k < CALLS; k++) r.empty(0);
                return CALLS;
            };
        });
        Bench.Side refStore = Bench.javaSide("bench native storing ErrorCode", i -> {
            RefFrames r = new RefFrames();
            return () -> {
                int sum = 0;
                for (int k = 0; k < CALLS; k++) sum += r.storeCode(1);
                if (sum != 0 || r.ErrorCode != 0) throw new IllegalStateException("storeCode");
                return CALLS;
            };
        });
        Bench.Side empty = Bench.javaSide("XFreeHandleX(0)", i -> {
            KVTokvault mine = new KVTokvault();
            return () -> {
                for (int k = 0; k < CALLS; k++) mine.XFreeHandleX(0);
                return CALLS;
            };
        });
        Bench.Side real = getter("real handle", cert, want, wantCode);
        Bench.Side zero = getter("handle 0", 0, 0, code(kv, 0));
        Bench.Side wrong = getter("wrong-type handle", pub, 0, code(kv, pub));
        // Never handed out: found missing by the registry of live objects.
        long unknown = 0x7f5e_edc0_ffe0L;
        Bench.Side stranger = getter("unknown handle", unknown, 0, code(kv, unknown));
        // A real key handle, refused after its checks (no signature given).
        int refused = kv.XPureVerifyX(pub, null, null, 4);
        if (refused == 0 || kv.ErrorCode != refused) throw new IllegalStateException("verify(null)");
        Bench.Side verify = Bench.javaSide("XPureVerifyX(pub, null)", i -> {
            KVTokvault mine = new KVTokvault();
            return () -> {
                int bad = 0;
                for (int k = 0; k < CALLS; k++) {
                    if (mine.XPureVerifyX(pub, null, null, 4) != refused) bad++;
                }
                if (bad != 0 || mine.ErrorCode != refused) throw new IllegalStateException("verify");
                return CALLS;
            };
        });

        String g = "XCertGetKeyUsagesX";
        for (String t : System.getProperty("kv.threads", "1,16").split(",")) {
            int n = Integer.parseInt(t);
            Bench.Rates r =
                Bench.alternate(n, refEmpty, refStore, empty, real, verify, zero, wrong, stranger);
            String th = String.format(Locale.ROOT, ", %d thr", n);
            Bench.costRow("empty frame XFreeHandleX(0) vs empty native" + th, r, 2, 0);
            Bench.costRow(g + ", real cert vs code store" + th, r, 3, 1);
            Bench.costRow("XPureVerifyX(key, null) vs code store" + th, r, 4, 1);
            Bench.costRow(g + "(0) vs code store" + th, r, 5, 1);
            Bench.costRow(g + ", wrong-type handle vs code store" + th, r, 6, 1);
            Bench.costRow(g + ", unknown handle vs code store" + th, r, 7, 1);
        }
        kv.XFreeHandleX(pub);
        kv.XFreeHandleX(cert);
        System.exit(0);
    }

    private static int code(KVTokvault kv, long handle) {
        kv.XCertGetKeyUsagesX(handle);
        if (kv.ErrorCode == 0) throw new IllegalStateException("expected a refusal");
        return kv.ErrorCode;
    }

    private static Bench.Side getter(String name, long handle, int want, int wantCode) {
        return Bench.javaSide(name, i -> {
            KVTokvault mine = new KVTokvault();
            return () -> {
                int bad = 0;
                for (int k = 0; k < CALLS; k++) {
                    if (mine.XCertGetKeyUsagesX(handle) != want) bad++;
                }
                if (bad != 0 || mine.ErrorCode != wantCode) throw new IllegalStateException(name);
                return CALLS;
            };
        });
    }
}
