// The viewer's bridge to the raster library: the scaling settings, the page description of the
// open file, and the render of a page into a bottom-up 24-bit bitmap that the view paints 1:1.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tav/core/buffer.h"
#include "viewer/core/debug_log.h"
#include "viewer/platform/kernel/bitmap.h"
#include "viewer/platform/kernel/types.h"

class FileOutputStorage;
class TavChain;
class TavCodingOption;
class TavImageInfo;
class TavRoot;
class TavWriteTIFFMultiPageManager;

class CTavInterface {
 public:
  // The plane scaling methods the settings name.
  static constexpr int kMethodRLEOr = 10;
  static constexpr int kMethodResolution = 12;
  // SCALE_BLK: how a page is scaled to the bitmap; 0 picks by the bitmap's size.
  enum ScaleBlk : int {
    kScaleBlkBySize = 0,
    kScaleBlkProjection = 1,
    kScaleBlkBinaryOr = 2,
    kScaleBlkMinLightness = 3
  };
  // Pages longer or wider than this many millimetres are rendered in two halves.
  static constexpr unsigned kSplitMillimetres = 15000;

  CTavInterface();
  ~CTavInterface();
  CTavInterface(const CTavInterface&) = delete;
  CTavInterface& operator=(const CTavInterface&) = delete;

  // [SCALEINFO]: RESOLUTION (1..600, else 96) and the ratio 400 / RESOLUTION, SCALE by name (only
  // 10 and 12 are kept, anything else is 10), SCALE_BLK (0..3, else 0).
  void ReadScaleSettings(const std::string& ini_path);
  // Writes the three keys back: RESOLUTION and SCALE_BLK as decimals, SCALE as its name.
  void WriteScaleSettings(const std::string& ini_path);
  // The long plane descriptor's spool resolution.
  void UseRatio600();

  // The number of the first row whose name equals name in any case; 10 when none does.
  static int ScaleMethodFromName(const char* name);
  // The name of the first row with that number; "0" when none has it.
  static const char* ScaleMethodName(int method);

  // ---- spool conversion: planes decoded, scaled, combined and appended page by page ----

  // Opens the multi-page output (a temporary this process made) and its page manager.
  BOOL OpenMultiTiff(const std::string& path);
  // Writes the page chain as the next page and ends it, whatever happens; FALSE when the page
  // could not be written whole (it is then cut off the file when the manager ends).
  BOOL AppendMultiTiff(TavRoot* page);
  // Ends the manager, which ends the IFD chain, and closes the output.
  void CloseMultiTiff();
  // One plane's MMR code decoded and scaled by the ratio; the code's storage must outlive the
  // chain. Null when a step is refused.
  TavRoot* ConvertBlackPlane(class InputStorage* code, int width, int height);
  TavRoot* ConvertRedPlane(class InputStorage* code, int width, int height);
  // The red plane's chain for the run-list method.
  TavRoot* ConvertRedPlaneRLE(TavRoot* mmr, int method, int width, int height);
  // A two-plane page: both planes decoded and scaled, black over red. The run-list method paints
  // the page straight from the two 1-bit planes where they come out of one size (what the AND
  // gives, without colouring both into RGB first); else the planes go through CombinePlanes.
  TavRoot* ConvertTwoPlanes(class InputStorage* black_code, int black_width, int black_height,
                            class InputStorage* red_code, int red_width, int red_height);
  // The AND of the two planes, black over red; a missing plane leaves the other as the page.
  // Takes both chains; null when the AND is refused.
  TavRoot* CombinePlanes(TavRoot* black, TavRoot* red);

  // Describes page `page` of the file; the description is replaced only on success. A TIFF also
  // gives the orientation and the Software text of its first directory. Library failures are
  // caught: FALSE.
  BOOL OpenPage(const std::string& path, int page);
  // TRUE when the file opens, is not empty and holds a TIFF image.
  BOOL IsTiffFile(const std::string& path);
  // TRUE when format identification takes the file for an image-only PDF; it is shown as it is.
  BOOL IsPdfFile(const std::string& path);
  // Renders page `page` at zoom percent in size mode 0 (pixels), 1 (fixed) or 2 (fit) with a
  // clockwise rotation in degrees. FALSE leaves no bitmap.
  BOOL RenderPage(const std::string& path, int zoom, int mode, int rotation, int page);
  // TRUE when the last render failed because the page's samples have a form no link of the
  // library turns into the bitmap's (2-bit gray, 32-bit or floating-point samples).
  BOOL IsFormUnshown() const { return m_bFormUnshown; }
  // TRUE when the last render failed because the reader refused the page or failed on its data
  // (a T.4 page without EOLs): not the bitmap's size, and another render would fail alike.
  BOOL IsPageUnread() const { return m_bPageUnread; }
  // The painting header of the bitmap.
  BITMAPINFOHEADER MakeBitmapInfo() const;

  UINT GetDibWidth() const { return m_nDibWidth; }
  // TRUE when the bitmap is the page turned by a quarter (the file's orientation and the user's
  // rotation together): its width then shows the page's height.
  BOOL IsQuarterTurned() const { return m_bQuarterTurned; }
  UINT GetDibHeight() const { return m_nDibHeight; }
  UINT GetStride() const { return m_nStride; }
  // Rows bottom-up, blue-green-red; null without a bitmap.
  const std::uint8_t* GetDib() const { return m_pDib.empty() ? nullptr : m_pDib.data(); }
  UINT GetImageWidth() const { return m_nWidth; }
  UINT GetImageHeight() const { return m_nHeight; }
  UINT GetXResolution() const { return m_nXRes; }
  UINT GetYResolution() const { return m_nYRes; }
  const TavImageInfo* GetImageInfo() const { return m_pInfo.get(); }
  int GetPageCount() const { return m_nPages; }
  const std::string& GetInfoText() const { return m_strInfoText; }
  int GetOrientation() const { return m_nOrientation; }
  void SetOrientation(int orientation) { m_nOrientation = orientation; }

  // ---- TIFF-FX Profile M export: the choices of dialog 132 mapped to the writer's options ----

  // Document type 0 (colour text) keeps mask and foreground (1), 1 mask and background (2), any
  // other all three layers (0).
  static int ExportLayerMode(int document_type);
  // The JPEG sampling code of a sub-sampling choice (444, 422, 420, 411; else 420).
  static std::int32_t ExportSamplingCode(int choice);
  // The mask's coder: 1 MH, 2 MR (K 4 above 100 dpi, else 2), 3 MMR, 4 JBIG T.85; else none.
  static std::unique_ptr<TavCodingOption> ExportMaskOption(int choice, UINT y_dpi);
  // A colour layer's coder: JPEG at the quality and sampling for coding 1; none for the others.
  static std::unique_ptr<TavCodingOption> ExportLayerOption(int coding, int sampling, int quality);
  // Every page from 1 to pages of source into output as one Profile M file. A failure (a page
  // that cannot be opened or written, a refused choice, a library status, memory) ends the
  // export with FALSE: the page begun is cut off the chain and the file keeps the pages before;
  // a file that got no page at all is removed.
  BOOL ExportTiffFxProfileM(const std::string& source, const std::string& output, int document_type, int mask,
                            int fg_coding, int bg_coding, int fg_reduction, int bg_reduction, int fg_sampling,
                            int bg_sampling, int fg_quality, int bg_quality, int pages);

  // Size in millimetres as the render computes it (unsigned, truncating).
  static unsigned MillimetresOf(unsigned pixels, unsigned dpi);
  // The turn a render gives the page, in degrees (-270..270): the file's orientation and the
  // user's rotation together.
  static int TurnOf(int orientation, int rotation);

 private:
  struct ScalePlan;
  // The halves of a very wide page made whole in memory and joined side by side; the chain's
  // head becomes the join.
  TavRoot* JoinHalves(TavRoot* halves[2], TavChain& chain);
  void FreeHalves();
  void FreeDib();
  // The render's steps in order; each answers FALSE when refused, and the chain ends with the
  // render. The bitmap's size from the zoom and mode first.
  BOOL Render(const std::string& path, int zoom, int mode, int rotation, int page);
  // The page's samples in a form the render takes: 1-bit, or 8-bit with a colormap or with one
  // sample a channel of its colour type.
  BOOL ToShownSamples(TavChain& chain);
  // FALSE when the TIFF page's SampleFormat names signed or floating-point samples.
  static bool UnsignedTiffSamples(class InputStorage* storage, int page);
  BOOL SizeBitmap(int zoom, int mode);
  ScalePlan PlanScale() const;
  BOOL ScalePage(TavChain& chain, const ScalePlan& plan);
  BOOL OrientPage(TavChain& chain, int rotation);
  BOOL ToBitmapColour(TavChain& chain);
  BOOL ReadIntoDib(TavChain& chain);
  // The plane's MMR code as run-list lines; the storage must outlive the chain.
  TavRoot* DecodePlane(class InputStorage* storage, int width, int height);
  // The plane's size at the display resolution.
  void ScaledSize(int width, int height, int& w, int& h) const;
  // Reads the first directory's Orientation and Software of a TIFF.
  void ReadTiffTags(class InputStorage* storage);
  // One page of the export through the manager.
  BOOL ExportPage(const std::string& source, int page, TavWriteTIFFMultiPageManager& manager, int layer_mode,
                  const TavCodingOption* mask, const TavCodingOption* background, const TavCodingOption* foreground,
                  int bg_reduction, int fg_reduction);

 public:
  int m_nPages = 0;
  std::unique_ptr<TavImageInfo> m_pInfo;
  UINT m_nHeight = 0;
  UINT m_nWidth = 0;
  UINT m_nStride = 0;
  UINT m_nDibWidth = 0;
  UINT m_nDibHeight = 0;
  bool m_bQuarterTurned = false;
  bool m_bFormUnshown = false;
  bool m_bPageUnread = false;
  UINT m_nXRes = 72;
  UINT m_nYRes = 72;
  TavBuffer<std::uint8_t> m_pDib;
  TavBuffer<std::uint8_t> m_pHalf[2];
  int m_nOrientation = 1;
  std::string m_strInfoText;

  std::unique_ptr<FileOutputStorage> m_pOutStorage;
  std::unique_ptr<TavWriteTIFFMultiPageManager> m_pManager;

  CDebugLog m_log;
  int m_nScale = kMethodRLEOr;
  int m_nScaleBlk = 0;
  int m_nResolution = 96;
  double m_dRatio = 400.0 / 96;
};
