// The 4 x 4 and 8 x 8 transposes of 32-bit lanes the decoder's and the encoder's block transforms
// share, included inside the target namespace by each file that compiles them (once per SIMD
// target). No include guard, on purpose; the includer provides hn, D32 (four 32-bit lanes) and V32.

HWY_INLINE void Transpose4(V32& a, V32& b, V32& c, V32& e) {
  const D32 d;
  const hn::Repartition<std::int64_t, D32> d64;
  const V32 t0 = hn::InterleaveLower(d, a, b), t1 = hn::InterleaveUpper(d, a, b);
  const V32 t2 = hn::InterleaveLower(d, c, e), t3 = hn::InterleaveUpper(d, c, e);
  a = hn::BitCast(d, hn::InterleaveLower(d64, hn::BitCast(d64, t0), hn::BitCast(d64, t2)));
  b = hn::BitCast(d, hn::InterleaveUpper(d64, hn::BitCast(d64, t0), hn::BitCast(d64, t2)));
  c = hn::BitCast(d, hn::InterleaveLower(d64, hn::BitCast(d64, t1), hn::BitCast(d64, t3)));
  e = hn::BitCast(d, hn::InterleaveUpper(d64, hn::BitCast(d64, t1), hn::BitCast(d64, t3)));
}

// v[i][h]: row i, columns 4h to 4h + 3 in; column i, rows 4h to 4h + 3 out.
HWY_INLINE void Transpose8(V32 (*v)[2]) {
  Transpose4(v[0][0], v[1][0], v[2][0], v[3][0]);
  Transpose4(v[4][1], v[5][1], v[6][1], v[7][1]);
  Transpose4(v[0][1], v[1][1], v[2][1], v[3][1]);
  Transpose4(v[4][0], v[5][0], v[6][0], v[7][0]);
  for (int i = 0; i < 4; ++i) {
    const V32 t = v[i][1];
    v[i][1] = v[i + 4][0];
    v[i + 4][0] = t;
  }
}
