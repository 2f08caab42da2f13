// A skin library that lacks ZunLoadBitmap: loading it must change nothing.
extern "C" [[gnu::visibility("default")]] int ZunSkinVersion() {
  return 1;
}
