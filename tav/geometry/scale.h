// Scaling to a given size: the front that lets a scale command build the chain, the commands,
// and one factory per scaling family. Every family scales in a width pass and a height pass;
// a negative width mirrors left to right.
#pragma once

#include "tav/core/link.h"

class TavScale {
 public:
  // A scaling method handed to create: builds the chain over a link and returns its last link,
  // or null after a report. Commands have no state, so a copy is just another object.
  class ScaleCommand {
   public:
    virtual ~ScaleCommand() = default;
    virtual TavRoot* apply(TavRoot* link, int width, int height) const = 0;
    // A new command of the same class, owned by the caller.
    virtual ScaleCommand* clone() const = 0;
  };

  // Keeps bi-level images bi-level and run lists run lists.
  class NearestNeighbor final : public ScaleCommand {
   public:
    TavRoot* apply(TavRoot* link, int width, int height) const override;
    ScaleCommand* clone() const override;
  };
  // Widens bi-level images and applies a colormap first: the result has 8-bit samples.
  class Linear final : public ScaleCommand {
   public:
    TavRoot* apply(TavRoot* link, int width, int height) const override;
    ScaleCommand* clone() const override;
  };
  class Projection final : public ScaleCommand {
   public:
    TavRoot* apply(TavRoot* link, int width, int height) const override;
    ScaleCommand* clone() const override;
  };
  // The darkest pixel of each cell wins.
  class MinLightness final : public ScaleCommand {
   public:
    TavRoot* apply(TavRoot* link, int width, int height) const override;
    ScaleCommand* clone() const override;
  };
  class BinaryOr final : public ScaleCommand {
   public:
    TavRoot* apply(TavRoot* link, int width, int height) const override;
    ScaleCommand* clone() const override;
  };

  static TavRoot* create(TavRoot* link, int width, int height, const ScaleCommand& command);
};

// The family factories: each returns the last link of its two passes, the input itself when
// nothing is to be done, or null after a report.

// Raw lines or run lists.
class TavScaleNN {
 public:
  static TavRoot* create(TavRoot* link, int width, int height);
};
class TavScaleLI {
 public:
  static TavRoot* create(TavRoot* link, int width, int height);
};
class TavScalePP {
 public:
  static TavRoot* create(TavRoot* link, int width, int height);
};
class TavScaleCC {
 public:
  static TavRoot* create(TavRoot* link, int width, int height);
};
class TavScale2D {
 public:
  static TavRoot* create(TavRoot* link, int width, int height);
};
// Bi-level raw lines or run lists: a set output bit needs every (AND) or any (OR) source bit set.
class TavScaleAND {
 public:
  static TavRoot* create(TavRoot* link, int width, int height);
};
class TavScaleOR {
 public:
  static TavRoot* create(TavRoot* link, int width, int height);
};

// Integer averaging by whole factors, the height first: the result is the source size divided
// by the factors, rounded down.
class TavScaleIAR {
 public:
  static TavRoot* create(TavRoot* link, unsigned x_factor, unsigned y_factor);
};
