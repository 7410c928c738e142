package com.vornix.android.keyboard.decoder;

import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * Drives every native method of {@link Decoder} in a real JVM (run with
 * -Xcheck:jni): real model files, hostile arguments, and several threads on
 * one handle.
 *
 * <p>Arguments: the static model file, a scratch folder.
 */
public final class DecoderJniTest {
  private static int passed;
  private static int failed;

  private static void check(boolean condition, String what) {
    if (condition) {
      passed++;
    } else {
      failed++;
      System.out.println("FAILED: " + what);
    }
  }

  private static byte[] b(String s) {
    return s.getBytes(StandardCharsets.UTF_8);
  }

  private static String s(byte[] bytes) {
    return new String(bytes, StandardCharsets.UTF_8);
  }

  static final class Taps {
    final int[] ids;
    final int[] xs;
    final int[] ys;
    final int[] times;

    Taps(String word) {
      int n = word.length();
      ids = new int[n];
      xs = new int[n];
      ys = new int[n];
      times = new int[n];
      for (int i = 0; i < n; i++) {
        int[] c = Qwerty.centre(word.charAt(i));
        xs[i] = c[0];
        ys[i] = c[1];
        times[i] = 100 * i;
      }
    }
  }

  static List<String> decodeTaps(long handle, String word, String context) {
    Taps t = new Taps(word);
    ArrayList<byte[]> words = new ArrayList<>();
    ArrayList<Float> scores = new ArrayList<>();
    Decoder.decodeTouchNative(
        handle, false, false, b(""), b(context), t.xs.length, t.ids, t.xs, t.ys, t.times, true,
        words, scores);
    List<String> out = new ArrayList<>();
    for (byte[] w : words) out.add(s(w));
    return out;
  }

  static String first(List<String> words) {
    return words.isEmpty() ? "" : words.get(0);
  }

  public static void main(String[] args) throws Exception {
    String model = args[0];
    Path scratch = Path.of(args[1]);
    deleteTree(scratch.toFile());
    Files.createDirectories(scratch);
    long modelSize = new File(model).length();

    // The content version needs no decoder object.
    check(Decoder.getLoudsLmContentVersionNative(b(model), 0, modelSize) == 7, "content version");
    check(Decoder.getLoudsLmContentVersionNative(b(scratch + "/missing"), 0, 0) == -1, "missing file");

    long handle = Decoder.createDecoderNative();
    check(handle != 0, "handle");

    // Before any layout there is no session and no result.
    check(decodeTaps(handle, "hello", "").isEmpty(), "no layout, no results");

    check(Decoder.mapLoudsLmFromFileNative(handle, b("main"), b(model), 0, modelSize), "map model");
    check(Decoder.loadLoudsLmFromFileNative(handle, b("main"), b(model)), "read model");
    Qwerty.set(handle);

    List<String> hello = decodeTaps(handle, "hello", "");
    check(first(hello).equals("hello"), "taps decode hello: " + hello);
    check(hello.size() <= 20, "at most 20 results");
    check(first(decodeTaps(handle, "you", "how are ")).equals("you"), "taps with context");

    ArrayList<byte[]> words = new ArrayList<>();
    ArrayList<Float> scores = new ArrayList<>();
    float confidence =
        Decoder.decodeLiteralNative(handle, b("helo"), b(""), true, words, scores);
    check(words.size() == scores.size() && !words.isEmpty(), "literal decode fills both lists");
    check(confidence >= 0 && confidence <= 1, "literal confidence in [0, 1]: " + confidence);

    words.clear();
    scores.clear();
    Decoder.predictNextWordNative(handle, b("how are "), words, scores);
    check(!words.isEmpty() && s(words.get(0)).equals("you"), "prediction after 'how are'");
    check(words.size() <= 20 && words.size() == scores.size(), "prediction lists");

    gesture(handle);
    dynamicModel(handle, scratch);
    badwords(handle, scratch);
    hostile(handle, model, modelSize, scratch);
    threads(handle, scratch);

    check(Decoder.runLoadTestNative(handle, 1), "load test");

    Decoder.clearLmsNative(handle);
    check(decodeTaps(handle, "hello", "").isEmpty(), "no models after clear");
    Decoder.deleteDecoderNative(handle);

    deleteTree(scratch.toFile());
    System.out.println(passed + " passed, " + failed + " failed");
    System.exit(failed == 0 ? 0 : 1);
  }

  static void gesture(long handle) {
    // A stroke through the centres of w, o, r, d, sampled every 10 ms.
    int[][] stroke = Qwerty.stroke("word", 10, 10);
    int n = stroke[0].length;
    int[] ids = new int[n];
    int[] xs = stroke[0];
    int[] ys = stroke[1];
    int[] times = stroke[2];
    ArrayList<byte[]> words = new ArrayList<>();
    ArrayList<Float> scores = new ArrayList<>();
    float confidence =
        Decoder.decodeTouchNative(
            handle, true, false, b(""), b(""), n, ids, xs, ys, times, true, words, scores);
    List<String> got = new ArrayList<>();
    for (byte[] w : words) got.add(s(w));
    check(got.contains("word"), "gesture finds word: " + got);
    check(words.isEmpty() || confidence == 1.0f, "gesture confidence is 1");
  }

  static void dynamicModel(long handle, Path scratch) throws IOException {
    byte[] dlm = b(scratch + "/user.dlm");
    Decoder.loadOrCreateDynamicLmNative(handle, dlm);
    Decoder.addOrIncrementTermNative(handle, dlm, b("zork"), b(""), 3, 1000);
    check(Decoder.getNgramCountInDynamicLmNative(handle, dlm, b("zork"), b("")) == 3, "count");
    check(Decoder.isInVocabularyNative(handle, 2, b("zork")), "learned word in vocabulary");
    check(!Decoder.isInVocabularyNative(handle, 3, b("zork")), "not a static word");
    check(Decoder.isInVocabularyNative(handle, 3, b("hello")), "static word");
    check(!Decoder.isInVocabularyNative(handle, 4, b("hello")), "selector 4 is false");

    Decoder.setNgramCountInDynamicLmNative(handle, dlm, b("zork"), b(""), 9, -1);
    check(Decoder.getNgramCountInDynamicLmNative(handle, dlm, b("zork"), b("")) == 9, "set count");

    ArrayList<byte[]> terms = new ArrayList<>();
    ArrayList<Integer> counts = new ArrayList<>();
    ArrayList<Long> stamps = new ArrayList<>();
    byte[] cursor = b("");
    int rounds = 0;
    do {
      cursor =
          Decoder.iterateDynamicLmNative(
              handle, dlm, cursor, Integer.MIN_VALUE, terms, counts, stamps);
      check(cursor != null, "cursor array");
    } while (cursor != null && cursor.length > 0 && ++rounds < 100);
    check(terms.size() == counts.size() && counts.size() == stamps.size(), "listing lists agree");
    int at = -1;
    for (int i = 0; i < terms.size(); i++) if (s(terms.get(i)).equals("zork")) at = i;
    check(at >= 0 && counts.get(at) == 9, "listing holds zork with its count");
    check(at >= 0 && stamps.get(at) == -1L, "timestamp -1 comes back as -1: " + stamps);

    Decoder.flushDynamicLmNative(handle, dlm);
    check(Files.size(Path.of(s(dlm))) > 0, "flushed file");
    Decoder.pruneDynamicLmIfNeededNative(handle, dlm);
    Decoder.removeTermNative(handle, dlm, b("zork"));
    check(!Decoder.isInVocabularyNative(handle, 2, b("zork")), "removed");

    // Clearing empties the model for good.
    Decoder.clearDynamicLmNative(handle, dlm);
    Decoder.flushDynamicLmNative(handle, dlm);
    check(!Decoder.isInVocabularyNative(handle, 2, b("zork")), "cleared");
  }

  static void badwords(long handle, Path scratch) throws IOException {
    Path list = scratch.resolve("bad.txt");
    Files.write(list, b("darn\n"));
    check(decodeTaps(handle, "darn", "").contains("darn"), "word decodes before it is banned");
    Decoder.addBadwordsFromTextFileNative(handle, b(list.toString()), 0, 0);
    check(!decodeTaps(handle, "darn", "").contains("darn"), "bad word blocked");
  }

  static void hostile(long handle, String model, long modelSize, Path scratch) throws Exception {
    ArrayList<byte[]> words = new ArrayList<>();
    ArrayList<Float> scores = new ArrayList<>();
    int[] one = new int[1];
    int[][] k = Qwerty.keys();

    // A zero handle does nothing and touches no argument.
    check(Decoder.decodeTouchNative(0, false, false, null, null, -5, null, null, null, null, true,
            null, null) == 0.0f, "zero handle decode");
    check(!Decoder.mapLoudsLmFromFileNative(0, null, null, 0, 0), "zero handle map");
    check(!Decoder.loadLoudsLmFromFileNative(0, null, null), "zero handle load");
    check(Decoder.getNgramCountInDynamicLmNative(0, null, null, null) == 0, "zero handle count");
    check(!Decoder.isInVocabularyNative(0, 1, null), "zero handle vocabulary");
    byte[] empty = Decoder.iterateDynamicLmNative(0, null, null, 0, null, null, null);
    check(empty != null && empty.length == 0, "zero handle listing gives an empty array");
    check(!Decoder.runLoadTestNative(0, 1), "zero handle load test");
    Decoder.clearLmsNative(0);
    Decoder.deleteDecoderNative(0);
    Decoder.setKeyboardLayoutNative(0, -1, 0, 0, 0, 0, null, null, null, null, null);
    Decoder.addBadwordsFromTextFileNative(0, null, 0, 0);
    Decoder.predictNextWordNative(0, null, null, null);

    // Null arrays and lists, negative and oversized counts, short arrays.
    check(Decoder.decodeTouchNative(handle, false, false, null, b(""), 1, one, one, one, one, true,
            words, scores) == 0.0f, "null literal");
    check(Decoder.decodeTouchNative(handle, false, false, b(""), b(""), 1, one, null, one, one,
            true, words, scores) == 0.0f, "null xs");
    check(Decoder.decodeTouchNative(handle, false, false, b(""), b(""), -1, one, one, one, one,
            true, words, scores) == 0.0f, "negative count");
    check(Decoder.decodeTouchNative(handle, false, false, b(""), b(""), 2, one, one, one, one,
            true, words, scores) == 0.0f, "short arrays");
    check(Decoder.decodeTouchNative(handle, false, false, b(""), b(""), Integer.MAX_VALUE, one, one,
            one, one, true, words, scores) == 0.0f, "oversized count");
    check(Decoder.decodeTouchNative(handle, false, false, b(""), b(""), 1, one, one, one, one, true,
            null, scores) == 0.0f, "null list");
    check(words.isEmpty() && scores.isEmpty(), "refused calls leave the lists alone");
    check(Decoder.decodeLiteralNative(handle, null, b(""), true, words, scores) == 0.0f,
        "null literal array");
    Decoder.predictNextWordNative(handle, b(""), null, scores);
    check(scores.isEmpty(), "prediction with a null list");
    int w = Qwerty.KEY_W;
    int h = Qwerty.KEY_H;
    int kw = Qwerty.WIDTH;
    int kh = Qwerty.HEIGHT;
    Decoder.setKeyboardLayoutNative(handle, -3, w, h, kw, kh, k[0], k[1], k[2], k[3], k[4]);
    Decoder.setKeyboardLayoutNative(
        handle, k[0].length + 1, w, h, kw, kh, k[0], k[1], k[2], k[3], k[4]);
    Decoder.setKeyboardLayoutNative(
        handle, k[0].length, w, h, kw, kh, k[0], null, k[2], k[3], k[4]);
    check(first(decodeTaps(handle, "hello", "")).equals("hello"), "refused layouts change nothing");
    Decoder.addOrIncrementTermNative(handle, null, b("x"), b(""), 1, 1);
    Decoder.removeTermNative(handle, b("x"), null);
    check(Decoder.getNgramCountInDynamicLmNative(handle, b("x"), null, b("")) == 0, "null term");
    check(!Decoder.isInVocabularyNative(handle, 1, null), "null word");
    check(Decoder.iterateDynamicLmNative(handle, b("x"), b(""), 0, null, null, null).length == 0,
        "null listing lists");

    // Regions: negative, past the end, and offsets beyond 32 bits.
    check(!Decoder.mapLoudsLmFromFileNative(handle, b("bad"), b(model), -8, modelSize),
        "negative offset");
    check(!Decoder.mapLoudsLmFromFileNative(handle, b("bad"), b(model), 0, -1), "negative length");
    check(!Decoder.mapLoudsLmFromFileNative(handle, b("bad"), b(model), 8, modelSize),
        "region past the end");
    check(Decoder.getLoudsLmContentVersionNative(b(model), 1L << 32, modelSize) == 7,
        "offset 2^32 is offset 0");
    check(Decoder.getLoudsLmContentVersionNative(b(model), 0x80000000L, 0) == -1,
        "offset 2^31 is negative");
    check(!Decoder.loadLoudsLmFromFileNative(handle, b("bad"), b(scratch.toString())),
        "a directory is refused");
    check(!Decoder.loadLoudsLmFromFileNative(handle, b("bad"), b(model + "\0x")),
        "a path with a NUL byte is refused");
    Path fifo = scratch.resolve("fifo");
    Process mk = new ProcessBuilder("mkfifo", fifo.toString()).inheritIO().start();
    if (mk.waitFor() == 0) {
      check(!Decoder.loadLoudsLmFromFileNative(handle, b("bad"), b(fifo.toString())),
          "a FIFO is refused");
      check(Decoder.getLoudsLmContentVersionNative(b(fifo.toString()), 0, 0) == -1,
          "a FIFO has no version");
      Decoder.addBadwordsFromTextFileNative(handle, b(fifo.toString()), 0, 0);
      Decoder.loadOrCreateDynamicLmNative(handle, b(fifo.toString()));
      check(Files.exists(fifo, LinkOption.NOFOLLOW_LINKS) && !Files.isRegularFile(fifo)
          && !Files.exists(scratch.resolve("fifo.damaged")),
          "a FIFO named as a learning model stays where it is");
    }
    // A folder named as a learning model stays where it is, with what it holds.
    Path folder = scratch.resolve("folder.dlm");
    Files.createDirectories(folder);
    Files.write(folder.resolve("inside"), b("kept"));
    Decoder.loadOrCreateDynamicLmNative(handle, b(folder.toString()));
    Decoder.flushDynamicLmNative(handle, b(folder.toString()));
    check(Files.isDirectory(folder) && Files.exists(folder.resolve("inside"))
        && !Files.exists(scratch.resolve("folder.dlm.damaged")),
        "a folder named as a learning model stays where it is");
    check(first(decodeTaps(handle, "hello", "")).equals("hello"), "still decodes");

    // A list whose add throws: copying stops at the exception, which reaches
    // the caller, and no further JNI call is made (-Xcheck:jni would warn).
    ThrowingList<byte[]> refusing = new ThrowingList<>(2);
    ArrayList<Float> few = new ArrayList<>();
    try {
      Decoder.decodeLiteralNative(handle, b("he"), b(""), true, refusing, few);
      check(false, "the add's exception reaches the caller");
    } catch (IllegalStateException expected) {
      check(refusing.size() == 2 && few.size() == 2, "copying stopped at the third word");
    }
    byte[] dlm = b(scratch + "/user.dlm");
    Decoder.loadOrCreateDynamicLmNative(handle, dlm);
    Decoder.addOrIncrementTermNative(handle, dlm, b("zork"), b(""), 1, 1);
    try {
      Decoder.iterateDynamicLmNative(handle, dlm, b(""), Integer.MIN_VALUE,
          new ArrayList<>(), new ArrayList<>(), new ThrowingList<>(0));
      check(false, "the listing's exception reaches the caller");
    } catch (IllegalStateException expected) {
      check(true, "the listing stops at the exception");
    }
  }

  static void threads(long handle, Path scratch) throws Exception {
    byte[] dlm = b(scratch + "/threads.dlm");
    Decoder.loadOrCreateDynamicLmNative(handle, dlm);
    AtomicInteger wrong = new AtomicInteger();
    Thread[] threads = new Thread[4];
    for (int t = 0; t < threads.length; t++) {
      final int id = t;
      threads[t] =
          new Thread(
              () -> {
                for (int i = 0; i < 30; i++) {
                  if (!first(decodeTaps(handle, "hello", "")).equals("hello")) {
                    wrong.incrementAndGet();
                  }
                  Decoder.addOrIncrementTermNative(
                      handle, dlm, b("word" + id), b("the "), 1, i);
                  ArrayList<byte[]> words = new ArrayList<>();
                  ArrayList<Float> scores = new ArrayList<>();
                  Decoder.predictNextWordNative(handle, b("good "), words, scores);
                }
              });
      threads[t].start();
    }
    for (Thread t : threads) t.join();
    check(wrong.get() == 0, "threads decode hello every time");
    for (int t = 0; t < threads.length; t++) {
      check(Decoder.getNgramCountInDynamicLmNative(handle, dlm, b("word" + t), b("")) == 30,
          "every thread's increments counted");
    }
  }

  /** Accepts `room` elements, then throws. */
  static final class ThrowingList<T> extends ArrayList<T> {
    private final int room;

    ThrowingList(int room) {
      this.room = room;
    }

    @Override
    public boolean add(T value) {
      if (size() >= room) throw new IllegalStateException("full");
      return super.add(value);
    }
  }

  static void deleteTree(File f) {
    File[] children = f.listFiles();
    if (children != null) for (File c : children) deleteTree(c);
    f.delete();
  }
}
