// Colour types: process-wide objects that name the colour space of an image's samples.
// Two headers have the same colour type exactly when they point to the same object; spaces that
// answer the queries alike (sRGB and NTSC RGB, ICC and ITU Lab) are still different objects.
#pragma once

class TavColorType {
 public:
  virtual ~TavColorType() = default;
  TavColorType(const TavColorType&) = delete;
  TavColorType& operator=(const TavColorType&) = delete;

  virtual bool is_gray() const { return false; }
  virtual bool is_gray_reverse() const { return false; }  // 0 is white
  virtual bool is_rgb() const { return false; }
  virtual bool is_cmy() const { return false; }
  virtual bool is_cmyk() const { return false; }
  virtual bool is_lab() const { return false; }
  virtual bool is_ycbcr() const { return false; }
  virtual bool is_hsl() const { return false; }
  virtual bool is_lstar() const { return false; }
  virtual int channels() const { return 0; }

  // Each object is made on the first call of its accessor and lives until the process ends.
  static TavColorType* unknown();
  static TavColorType* s_gray();
  static TavColorType* s_gray_reverse();
  static TavColorType* s_rgb();
  static TavColorType* ntsc_rgb();
  static TavColorType* s_ycbcr();
  static TavColorType* hsl();
  static TavColorType* cmy();
  static TavColorType* s_cmyk();
  static TavColorType* icc_lab();
  static TavColorType* itu_lab();  // ITU-T T.42 CIELAB, the space of TIFF-FX and mixed raster content
  static TavColorType* icc_lstar();

  // Aliases of the objects above, not objects of their own.
  static TavColorType* default_gray() { return s_gray(); }
  static TavColorType* default_gray_reverse() { return s_gray_reverse(); }
  static TavColorType* default_rgb() { return s_rgb(); }
  static TavColorType* default_cmy() { return cmy(); }
  static TavColorType* default_cmyk() { return s_cmyk(); }
  static TavColorType* default_ycbcr() { return s_ycbcr(); }
  static TavColorType* default_lstar() { return icc_lstar(); }

 protected:
  TavColorType() = default;
};

class TavGrayColorType : public TavColorType {
 public:
  bool is_gray() const override { return true; }
  int channels() const override { return 1; }

 protected:
  friend class TavColorType;
  TavGrayColorType() = default;
};

class TavGrayReverseColorType : public TavColorType {
 public:
  bool is_gray_reverse() const override { return true; }
  int channels() const override { return 1; }

 protected:
  friend class TavColorType;
  TavGrayReverseColorType() = default;
};

class TavLstarColorType : public TavGrayColorType {
 public:
  bool is_lstar() const override { return true; }

 protected:
  friend class TavColorType;
  TavLstarColorType() = default;
};

class TavRGBColorType : public TavColorType {
 public:
  bool is_rgb() const override { return true; }
  int channels() const override { return 3; }

 protected:
  friend class TavColorType;
  TavRGBColorType() = default;
};

class TavYCbCrColorType : public TavColorType {
 public:
  bool is_ycbcr() const override { return true; }
  int channels() const override { return 3; }

 protected:
  friend class TavColorType;
  TavYCbCrColorType() = default;
};

class TavHSLColorType : public TavColorType {
 public:
  bool is_hsl() const override { return true; }
  int channels() const override { return 3; }

 protected:
  friend class TavColorType;
  TavHSLColorType() = default;
};

class TavCMYColorType : public TavColorType {
 public:
  bool is_cmy() const override { return true; }
  int channels() const override { return 3; }

 protected:
  friend class TavColorType;
  TavCMYColorType() = default;
};

class TavLABColorType : public TavColorType {
 public:
  bool is_lab() const override { return true; }
  int channels() const override { return 3; }

 protected:
  friend class TavColorType;
  TavLABColorType() = default;
};

class TavCMYKColorType : public TavColorType {
 public:
  bool is_cmyk() const override { return true; }
  int channels() const override { return 4; }

 protected:
  friend class TavColorType;
  TavCMYKColorType() = default;
};
