package com.vornix.android.keyboard.decoder;

/**
 * The three-row letter keyboard the Java programs type on: 100 x 150 keys,
 * q to p, a to l (half a key in), z to m (a key and a half in), on a
 * 1000 x 450 keyboard.
 */
final class Qwerty {
  static final String[] ROWS = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static final int KEY_W = 100;
  static final int KEY_H = 150;
  static final int WIDTH = 1000;
  static final int HEIGHT = 450;

  private Qwerty() {}

  /** The layout as the native method takes it: codes, lefts, tops, widths, heights. */
  static int[][] keys() {
    int n = 0;
    for (String row : ROWS) n += row.length();
    int[][] out = new int[5][n];
    int k = 0;
    for (int row = 0; row < ROWS.length; row++) {
      for (int i = 0; i < ROWS[row].length(); i++, k++) {
        out[0][k] = ROWS[row].charAt(i);
        out[1][k] = row * 50 + i * KEY_W;
        out[2][k] = row * KEY_H;
        out[3][k] = KEY_W;
        out[4][k] = KEY_H;
      }
    }
    return out;
  }

  static void set(long handle) {
    int[][] k = keys();
    Decoder.setKeyboardLayoutNative(
        handle, k[0].length, KEY_W, KEY_H, WIDTH, HEIGHT, k[0], k[1], k[2], k[3], k[4]);
  }

  /** Centre of the key of a letter. */
  static int[] centre(char c) {
    for (int row = 0; row < ROWS.length; row++) {
      int i = ROWS[row].indexOf(c);
      if (i >= 0) return new int[] {row * 50 + i * KEY_W + KEY_W / 2, row * KEY_H + KEY_H / 2};
    }
    throw new IllegalArgumentException("no key for " + c);
  }

  static char nearestKey(int x, int y) {
    char best = '?';
    long bestDistance = Long.MAX_VALUE;
    for (String row : ROWS) {
      for (char c : row.toCharArray()) {
        int[] k = centre(c);
        long d = (long) (k[0] - x) * (k[0] - x) + (long) (k[1] - y) * (k[1] - y);
        if (d < bestDistance) {
          bestDistance = d;
          best = c;
        }
      }
    }
    return best;
  }

  /**
   * A stroke through the centres of the word's keys, `steps` samples from
   * one key to the next: xs, ys and times (`interval` ms apart).
   */
  static int[][] stroke(String word, int steps, int interval) {
    int n = (word.length() - 1) * steps + 1;
    int[][] out = new int[3][n];
    int p = 0;
    for (int i = 0; i + 1 < word.length(); i++) {
      int[] a = centre(word.charAt(i));
      int[] c = centre(word.charAt(i + 1));
      for (int s = 0; s < steps; s++, p++) {
        out[0][p] = a[0] + (c[0] - a[0]) * s / steps;
        out[1][p] = a[1] + (c[1] - a[1]) * s / steps;
      }
    }
    int[] last = centre(word.charAt(word.length() - 1));
    out[0][p] = last[0];
    out[1][p] = last[1];
    for (int i = 0; i < n; i++) out[2][i] = interval * i;
    return out;
  }
}
