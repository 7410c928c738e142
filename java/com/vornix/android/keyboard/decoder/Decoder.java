package com.vornix.android.keyboard.decoder;

import java.util.ArrayList;

/**
 * The native decoding engine. Every method is a static native of the shared
 * library, registered when the library loads. A handle made by
 * {@link #createDecoderNative} stands for one decoder object until
 * {@link #deleteDecoderNative}; 0 means none, and every method given 0
 * returns at once. Text, words and file paths are UTF-8 bytes; results are
 * appended to the caller's lists.
 */
public final class Decoder {
  static {
    System.loadLibrary("jni_marvostelquinar");
  }

  private Decoder() {}

  /** Selectors of {@link #isInVocabularyNative}. */
  public static final int VOCABULARY_ALL = 1;

  public static final int VOCABULARY_DYNAMIC = 2;

  public static final int VOCABULARY_STATIC = 3;

  public static native long createDecoderNative();

  public static native void clearLmsNative(long handle);

  public static native void clearDynamicLmNative(long handle, byte[] lmFilename);

  public static native boolean mapLoudsLmFromFileNative(
      long handle, byte[] lmName, byte[] path, long offset, long length);

  public static native int getLoudsLmContentVersionNative(byte[] path, long offset, long length);

  public static native boolean loadLoudsLmFromFileNative(long handle, byte[] lmName, byte[] path);

  public static native void addBadwordsFromTextFileNative(
      long handle, byte[] path, long offset, long length);

  public static native void predictNextWordNative(
      long handle, byte[] context, ArrayList<byte[]> words, ArrayList<Float> scores);

  public static native void addOrIncrementTermNative(
      long handle, byte[] lmFilename, byte[] term, byte[] context, long delta, long timestamp);

  public static native void setNgramCountInDynamicLmNative(
      long handle, byte[] lmFilename, byte[] term, byte[] context, long count, long timestamp);

  public static native void removeTermNative(long handle, byte[] lmFilename, byte[] term);

  public static native int getNgramCountInDynamicLmNative(
      long handle, byte[] lmFilename, byte[] term, byte[] context);

  public static native boolean isInVocabularyNative(long handle, int selector, byte[] word);

  public static native void loadOrCreateDynamicLmNative(long handle, byte[] lmFilename);

  public static native void flushDynamicLmNative(long handle, byte[] lmFilename);

  public static native void pruneDynamicLmIfNeededNative(long handle, byte[] lmFilename);

  public static native float decodeTouchNative(
      long handle,
      boolean isGesture,
      boolean gestureInProgress,
      byte[] literal,
      byte[] context,
      int pointCount,
      int[] pointerIds,
      int[] xs,
      int[] ys,
      int[] times,
      boolean blockBadwords,
      ArrayList<byte[]> words,
      ArrayList<Float> scores);

  public static native float decodeLiteralNative(
      long handle,
      byte[] literal,
      byte[] context,
      boolean blockBadwords,
      ArrayList<byte[]> words,
      ArrayList<Float> scores);

  public static native void setKeyboardLayoutNative(
      long handle,
      int keyCount,
      int keyWidth,
      int keyHeight,
      int keyboardWidth,
      int keyboardHeight,
      int[] codes,
      int[] lefts,
      int[] tops,
      int[] widths,
      int[] heights);

  public static native byte[] iterateDynamicLmNative(
      long handle,
      byte[] lmFilename,
      byte[] cursor,
      long minTimestamp,
      ArrayList<byte[]> terms,
      ArrayList<Integer> counts,
      ArrayList<Long> timestamps);

  public static native void deleteDecoderNative(long handle);

  public static native boolean runLoadTestNative(long handle, int rounds);
}
