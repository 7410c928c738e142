package com.vornix.android.keyboard.decoder;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Random;

/**
 * What the library does, in one run: installs an English model, sets a
 * QWERTY layout, decodes words typed as noisy taps and one drawn as a
 * gesture, learns a new word and predicts.
 *
 * <p>Arguments: the static model file, a scratch folder for the user model.
 */
public final class Example {
  private static byte[] b(String s) {
    return s.getBytes(StandardCharsets.UTF_8);
  }

  static String top(ArrayList<byte[]> words, ArrayList<Float> scores, int n) {
    StringBuilder out = new StringBuilder();
    for (int i = 0; i < Math.min(n, words.size()); i++) {
      if (i > 0) out.append("  ");
      out.append(String.format("%-10s %6.2f", new String(words.get(i), StandardCharsets.UTF_8),
          scores.get(i)));
    }
    return out.toString();
  }

  static void taps(long handle, Random random, String word, String context) {
    int n = word.length();
    int[] ids = new int[n], xs = new int[n], ys = new int[n], times = new int[n];
    StringBuilder typed = new StringBuilder();
    for (int i = 0; i < n; i++) {
      int[] c = Qwerty.centre(word.charAt(i));
      xs[i] = c[0] + (int) Math.round(random.nextGaussian() * 0.35 * Qwerty.KEY_W);
      ys[i] = c[1] + (int) Math.round(random.nextGaussian() * 0.35 * Qwerty.KEY_W);
      times[i] = 120 * i;
      typed.append(Qwerty.nearestKey(xs[i], ys[i]));
    }
    ArrayList<byte[]> words = new ArrayList<>();
    ArrayList<Float> scores = new ArrayList<>();
    Decoder.decodeTouchNative(handle, false, false, b(""), b(context), n, ids, xs, ys, times, true,
        words, scores);
    System.out.printf("%-9s %-12s %-10s %s%n", "taps", word, typed, top(words, scores, 3));
  }

  static void gesture(long handle, String word) {
    int[][] stroke = Qwerty.stroke(word, 12, 8);
    int n = stroke[0].length;
    int[] ids = new int[n], xs = stroke[0], ys = stroke[1], times = stroke[2];
    ArrayList<byte[]> words = new ArrayList<>();
    ArrayList<Float> scores = new ArrayList<>();
    Decoder.decodeTouchNative(handle, true, false, b(""), b(""), n, ids, xs, ys, times, true,
        words, scores);
    System.out.printf("%-9s %-12s %-10s %s%n", "gesture", word, n + " points",
        top(words, scores, 3));
  }

  static void predict(long handle, String context) {
    ArrayList<byte[]> words = new ArrayList<>();
    ArrayList<Float> scores = new ArrayList<>();
    Decoder.predictNextWordNative(handle, b(context), words, scores);
    System.out.printf("%-9s %-23s %s%n", "predict", "\"" + context + "\"", top(words, scores, 3));
  }

  public static void main(String[] args) throws Exception {
    String model = args[0];
    Path scratch = Path.of(args[1]);
    Files.createDirectories(scratch);
    Path userModel = scratch.resolve("user.dlm");
    Files.deleteIfExists(userModel);

    long handle = Decoder.createDecoderNative();
    if (!Decoder.loadLoudsLmFromFileNative(handle, b("english"), b(model))) {
      System.err.println("could not load " + model);
      System.exit(1);
    }
    Qwerty.set(handle);
    System.out.printf("%-9s %-12s %-10s %s%n", "input", "intended", "keys hit", "best candidates");
    Random random = new Random(7);
    for (String word : new String[] {"hello", "people", "thanks", "because", "keyboard"}) {
      taps(handle, random, word, "");
    }
    gesture(handle, "great");

    byte[] dlm = b(userModel.toString());
    Decoder.loadOrCreateDynamicLmNative(handle, dlm);
    taps(handle, new Random(3), "quinar", "");
    // The keyboard learns every word the user commits, after the words before it.
    String[] sentence = {"see", "you", "at", "quinar"};
    for (int round = 0; round < 5; round++) {
      StringBuilder context = new StringBuilder();
      for (String word : sentence) {
        Decoder.addOrIncrementTermNative(handle, dlm, b(word), b(context.toString()), 1, round);
        context.append(word).append(' ');
      }
    }
    Decoder.flushDynamicLmNative(handle, dlm);
    System.out.println("(learned \"see you at quinar\" five times)");
    taps(handle, new Random(3), "quinar", "");
    predict(handle, "see you ");
    predict(handle, "see you at ");
    Decoder.deleteDecoderNative(handle);
  }
}
