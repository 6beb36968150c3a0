// Writing one page as TIFF-FX mixed raster content (Profile M): the bi-level mask in the primary
// IFD, the background and foreground layers cut into strips, each strip an IFD of its own reached
// through SubIFDs and chained to the layer's next strip, written interleaved with the mask strips.
#pragma once

#include <cstdint>
#include <vector>

#include "tav/core/link.h"
#include "tav/core/storage.h"
#include "tav/tiff/write_multi_page.h"
#include "tav/tiff/write_tiff.h"
#include "tav/tiff/write_tiff_option.h"

// The layers of one page as the separation delivers them: a 1-bit mask (a set bit selects the
// foreground) and page-sized 8-bit ITU Lab colour layers, null for a layer the mode leaves out.
struct TavMRCPageLayers {
  TavRoot* mask = nullptr;
  TavRoot* background = nullptr;
  TavRoot* foreground = nullptr;
};

class TavWriteTIFFMRC : public TavWriteTIFFBase {
 public:
  // An 8-bit, 3-sample raw link, converted to ITU Lab and separated into layers. Null after a report.
  static TavRoot* create(TavRead* link, TavWriteTIFFMultiPageManager* manager, TavWriteTIFFMRCOption* option);
  static TavRoot* create(TavRead* link, OutputStorage* storage, TavWriteTIFFMRCOption* option);

  // One layer strip: its link (possibly scaled) and the attributes of its IFD.
  struct Child {
    TavRoot* link = nullptr;
    TavWriteTIFFOption option;
  };
  // The children of a layer's strips at scale (1 / reduction); layer 1 background, 3 foreground.
  // Takes the strips; false after a report, the strips then ended.
  static bool create_children_vector(std::vector<TavRoot*>& strips, double scale, const TavWriteTIFFMRCOption& page,
                                     const TavCodingOption* layer_option, int layer, std::vector<Child>& out);

 protected:
  template <class Target>
  TavWriteTIFFMRC(const TavHeader& mask_header, Target target, const TavWriteTIFFMRCOption& page,
                  std::vector<Child> foreground, std::vector<Child> background)
      : TavWriteTIFFBase(mask_header, target, &page),
        foreground_children_(std::move(foreground)),
        background_children_(std::move(background)) {}
  ~TavWriteTIFFMRC() override;

  // The page's header and IFD, then the two child managers.
  bool initialize();
  // Ends the current child writers and every child link no writer took.
  void end_children();
  // Pumps the current child writer of one layer to its end and ends it; answers its status.
  static std::int32_t finish_child(TavWrite*& writer);
  // Starts the next child of one layer: its IFD is written at once. answers its IFD's offset, 0
  // when the layer has no child left or its writer could not be made (the strip is left out).
  std::uint32_t start_child(std::vector<Child>& children, std::uint32_t& next, TavWrite*& writer,
                            TavWriteTIFFChildMultiPageManager* manager);

  std::uint32_t next_background_ = 0;
  std::uint32_t next_foreground_ = 0;
  std::vector<Child> foreground_children_;
  std::vector<Child> background_children_;
  TavWrite* background_writer_ = nullptr;
  TavWrite* foreground_writer_ = nullptr;
  TavWriteTIFFChildMultiPageManager* foreground_manager_ = nullptr;
  TavWriteTIFFChildMultiPageManager* background_manager_ = nullptr;
};

class TavEncodeAndWriteTIFFMRC : public TavWriteTiles, public TavWriteTIFFMRC {
 public:
  // An ITU Lab link, separated by the layer mode's maker. Null after a report.
  static TavRoot* create(TavRead* lab_link, TavWriteTIFFMultiPageManager* manager, TavWriteTIFFMRCOption* option);
  static TavRoot* create(TavRead* lab_link, OutputStorage* storage, TavWriteTIFFMRCOption* option);
  // Layers already separated; the writer takes them (they are ended when it cannot be made).
  static TavRoot* create(const TavMRCPageLayers& layers, TavWriteTIFFMultiPageManager* manager,
                         TavWriteTIFFMRCOption* option);
  static TavRoot* create(const TavMRCPageLayers& layers, OutputStorage* storage, TavWriteTIFFMRCOption* option);

  using TavRoot::end;
  void end(TavRoot* caller) override;
  bool initiate() override { return initialize(); }
  bool next_strip() override;
  // The description the mask's attributes give.
  void header(TavHeader& out) const override { out = described_; }

  // The children are moved from only when the writer is made: null leaves them the caller's.
  template <class Target>
  static TavRoot* make(TavNestedProcess* view, const TavHeader& mask_header, Target target,
                       const TavWriteTIFFMRCOption& page, TavCountedPtr<TavTileSpecArray> strips,
                       std::vector<Child>&& foreground, std::vector<Child>&& background);

 protected:
  template <class Target>
  TavEncodeAndWriteTIFFMRC(TavNestedProcess* view, const TavHeader& mask_header, Target target,
                           const TavWriteTIFFMRCOption& page, TavCountedPtr<TavTileSpecArray> strips,
                           std::vector<Child> foreground, std::vector<Child> background);
  ~TavEncodeAndWriteTIFFMRC() override;
  TavWrite* create_encoder(TavRead* view, OutputStorage* storage) override;

 private:
  // Puts a SubIFDs value right when the child's IFD did not land where the primary IFD said.
  bool confirm_sub_ifd(std::size_t index, std::uint32_t offset);

  TavHeader described_;
};

// One more MRC page of the manager's file.
TavRoot* tav_create_write_tiff_mrc(TavRead* link, TavWriteTIFFMultiPageManager* manager, TavWriteTIFFMRCOption* option);
