// The factories the table must cover, checked against the headers the umbrella tav/tav.h
// includes: a factory declared there and missing from this list fails, so that a new one joins
// the table. Prints how many of them the table's rows call, and which are left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "factory_table.h"

namespace factories {
namespace {

// Pairs a class with its number of create overloads in the form scan_header reports them, so the
// two can be compared as plain maps. The name must match letter for letter: enclosing classes are
// joined by ::, and namespaces are left out.
struct Listed {
  const char* factory;  // the class whose static create is declared, nested names joined by ::
  int overloads;        // how many create the class declares
};

// Every class of the umbrella's headers that declares a static create, in the headers' order.
const Listed kListed[] = {
    // tav/core/divide.h
    {"TavDivide", 1},
    {"TavDivideReader", 1},
    {"TavDivideNoBuffer", 1},
    {"TavDivideOneBuffer", 1},
    {"TavDivideNBuffer", 1},
    {"TavDivideFullBuffer", 1},
    {"TavDividePageBuffer", 1},
    // tav/core/nested_process.h
    {"TavNestedProcessRaw", 1},
    {"TavNestedProcessCode", 1},
    // tav/core/read_raw.h
    {"TavReadRaw", 1},
    {"TavReadRawDepth16", 1},
    {"TavInputOwningRead", 1},
    {"TavInputCreatingRead", 1},
    {"TavReadRawFromByteArray", 1},
    // tav/core/reinterpret.h
    {"TavReinterpret", 1},
    // tav/core/status.h
    {"TavObserver", 1},
    {"TavMessager", 1},
    // tav/core/tessaly_read.h
    {"TavReadProcessBridge", 1},
    // tav/core/write_data.h
    {"TavWriteRaw", 1},
    {"TavWriteMemory", 1},
    // tav/bilevel/ccitt_decoders.h
    {"TavDecodeMH", 1},
    {"TavDecodeMR", 1},
    {"TavDecodeMMR", 1},
    // tav/bilevel/ccitt_encoders.h
    {"TavEncodeMH", 1},
    {"TavEncodeMR", 1},
    {"TavEncodeMMR", 1},
    // tav/bilevel/packbits.h
    {"TavPackBits", 1},
    {"TavUnPackBits", 1},
    // tav/bilevel/read_code.h
    {"TavReadCode", 3},
    // tav/bilevel/rlc.h
    {"TavDecodeRLCToRLE", 1},
    {"TavByteDecode", 1},
    // tav/bilevel/rle_link.h
    {"TavEncodeRLE", 1},
    {"TavDecodeRLE", 1},
    // tav/pixel/apply_colormap.h
    {"TavApplyColormap", 1},
    {"TavApplyColormapNBit", 1},
    // tav/pixel/binarize.h
    {"TavConvertBits8To1Threshold", 1},
    {"TavReduceTone256To2Threshold", 1},
    {"TavConvertBits8To1EDType1", 1},
    // tav/pixel/clip.h
    {"TavClip", 1},
    {"TavClipHeight", 1},
    {"TavClipHeightRLE", 1},
    {"TavClipHeightRLEN", 1},
    {"TavClipWidth", 1},
    {"TavClipWidthBS", 1},
    {"TavClipWidthIS", 1},
    {"TavClipWidthRLE", 1},
    {"TavClipWidthRLEN", 1},
    // tav/pixel/constant_color.h
    {"TavGenerateConstantColorRasterRaw", 1},
    {"TavGenerateConstantColorRasterRLE", 1},
    // tav/pixel/convert_bits.h
    {"TavConvertBits1To8", 1},
    {"TavConvertBits4To8NoRangeConversion", 1},
    // tav/pixel/kernel.h
    {"TavConvolutionFilterN", 1},
    {"TavConvolutionFilter", 1},
    // tav/pixel/merge_planes.h
    {"TavMerge8bitPlanes", 1},
    // tav/pixel/pixel_logic.h
    {"TavPixelAnd", 1},
    {"TavPixelAnd1xoff8", 1},
    {"TavPixelAnd1xoffnon8", 1},
    {"TavPixelAndN", 1},
    {"TavPixelAndSameSize", 1},
    {"TavPixelOr", 1},
    {"TavPixelOr1xoff8", 1},
    {"TavPixelOr1xoffnon8", 1},
    {"TavPixelOrN", 1},
    {"TavPixelOrSameSize", 1},
    {"TavPaste", 1},
    {"TavPaste1xoff8", 1},
    {"TavPaste1xoffnon8", 1},
    {"TavPasteN", 1},
    {"TavPixelSub", 1},
    {"TavPixelSubSameSize", 1},
    // tav/pixel/pixel_logic_rle.h
    {"TavPixelAndSameSizeRLE1", 1},
    {"TavPixelOrSameSizeRLE1", 1},
    {"TavPixelAndSameSizeRLEN32_RLE1", 1},
    // tav/pixel/pixel_not.h
    {"TavPixelNot", 1},
    {"TavPixelNotRLE", 1},
    // tav/pixel/pixel_op_frame.h
    {"TavPixelBinaryOperation", 1},
    // tav/pixel/select_plane.h
    {"TavSelectPlaneMask", 1},
    {"TavSelectPlaneMask8", 1},
    {"TavSelectPlaneMask1", 1},
    {"TavSelectPlaneMask8P", 1},
    {"TavSelectPlaneMask1P", 1},
    // tav/geometry/align.h
    {"TavAlignY", 1},
    {"TavAlignX", 1},
    {"TavAlignX1bits", 1},
    {"TavAlignX8bits", 1},
    {"TavAlignXRLE", 1},
    // tav/geometry/mirror.h
    {"TavMirrorX", 1},
    {"TavMirrorX1", 1},
    {"TavMirrorXPixels", 1},
    {"TavMirrorXRLE", 1},
    {"TavMirrorY", 1},
    {"TavMirrorYRLE", 1},
    // tav/geometry/resolution.h
    {"TavScaleRescon", 1},
    // tav/geometry/rotate.h
    {"TavRotate90", 1},
    {"TavRotate90_1", 1},
    {"TavRotate90_8", 1},
    {"TavRotate90_24", 1},
    {"TavRotate90_32", 1},
    {"TavRotate90_8_90", 1},
    {"TavRotate90_8_180", 1},
    {"TavRotate90_8_270", 1},
    {"TavRotate90_24_90", 1},
    {"TavRotate90_24_180", 1},
    {"TavRotate90_24_270", 1},
    {"TavRotate90_32_90", 1},
    {"TavRotate90_32_180", 1},
    {"TavRotate90_32_270", 1},
    {"TavRotate90_1_90", 1},
    {"TavRotate90_1_270", 1},
    {"TavRotate90_1_180", 1},
    // tav/geometry/rotate_block.h
    {"TavRotate90Block", 2},
    {"TavRotate90Block_1", 1},
    {"TavRotate90Block_8", 1},
    {"TavRotate90Block_24", 1},
    {"TavRotate90Block_1_90", 1},
    {"TavRotate90Block_1_270", 1},
    {"TavRotate90Block_8_90", 1},
    {"TavRotate90Block_8_270", 1},
    {"TavRotate90Block_24_90", 1},
    {"TavRotate90Block_24_270", 1},
    // tav/geometry/rotate_rle.h
    {"TavRotate90RLE", 1},
    // tav/geometry/scale.h
    {"TavScale", 1},
    {"TavScaleNN", 1},
    {"TavScaleLI", 1},
    {"TavScalePP", 1},
    {"TavScaleCC", 1},
    {"TavScale2D", 1},
    {"TavScaleAND", 1},
    {"TavScaleOR", 1},
    {"TavScaleIAR", 1},
    // tav/geometry/scale_average.h
    {"TavScaleWidthIAR", 1},
    {"TavScaleWidthIARPixel", 1},
    {"TavScaleHeightIAR", 1},
    {"TavScaleWidthIRE", 1},
    {"TavScaleWidthIRE1", 1},
    {"TavScaleWidthIREPixel", 1},
    {"TavScaleHeightIRE", 1},
    // tav/geometry/scale_cubic.h
    {"TavScaleWidthCC", 1},
    {"TavScaleWidthCCPixel", 1},
    {"TavScaleHeightCC", 1},
    // tav/geometry/scale_lightness.h
    {"TavScaleLightness", 1},
    {"TavScaleLightness8xNR", 1},
    // tav/geometry/scale_linear.h
    {"TavScaleWidthLI", 1},
    {"TavScaleWidthLIPixel", 1},
    {"TavScaleHeightLI", 1},
    // tav/geometry/scale_logical.h
    {"TavScaleWidthLogical", 1},
    {"TavScaleHeightLogical", 1},
    // tav/geometry/scale_mask_ref.h
    {"TavScaleMaskRef", 1},
    {"TavScaleMaskRefCC", 1},
    {"TavScaleMaskRefCCPixel", 1},
    {"TavScaleMaskRefLI", 1},
    {"TavScaleMaskRefLIPixel", 1},
    // tav/geometry/scale_nn.h
    {"TavScaleWidthNN", 1},
    {"TavScaleWidthNN1", 1},
    {"TavScaleWidthNNPixel", 1},
    {"TavScaleHeight0D", 1},
    {"TavScaleHeight0DE", 1},
    {"TavScaleHeight0DR", 1},
    // tav/geometry/scale_projection.h
    {"TavScaleWidthPP", 1},
    {"TavScaleWidthPPE", 1},
    {"TavScaleWidthPPR", 1},
    {"TavScaleWidthPPPixel", 1},
    {"TavScaleHeightPP", 1},
    {"TavScaleHeightPPE", 1},
    {"TavScaleHeightPPR", 1},
    // tav/geometry/scale_rle.h
    {"TavScaleWidthRLEOR", 1},
    {"TavScaleWidthRLEAND", 1},
    {"TavScaleWidthRLENN", 1},
    {"TavScaleHeightRLEOR", 1},
    {"TavScaleHeightRLEAND", 1},
    {"TavScaleHeightRLENN", 1},
    {"TavScaleRLEOR", 1},
    {"TavScaleRLEAND", 1},
    {"TavScaleRLENN", 1},
    // tav/geometry/scale_second.h
    {"TavScaleWidth2D", 1},
    {"TavScaleWidth2DPixel", 1},
    {"TavScaleHeight2D", 1},
    // tav/color/channel_ops.h
    {"TavExtendChannel", 1},
    {"TavSelectChannel", 1},
    {"TavAppendChannelMaxValue", 1},
    // tav/color/color_range.h
    {"TavConvertColorRange", 2},
    // tav/color/colorize.h
    {"TavColorizeTo8C", 1},
    // tav/color/colormap_image.h
    {"TavReadColormap", 1},
    {"TavWriteColormap", 1},
    // tav/color/colormap_to.h
    {"TavTransformColormapTo", 1},
    // tav/color/curves.h
    {"TavTransformColorGamma", 1},
    {"TavTransformColorLightness", 1},
    // tav/color/hsl.h
    {"TavTransformColorRGBToHSL", 1},
    {"TavTransformColorHSLToRGB", 1},
    // tav/color/lab_chain.h
    {"TavTransformColorSRGBToITULAB", 3},
    {"TavTransformColorITULABToSRGB", 3},
    // tav/color/lut.h
    {"TavTransformColorLUT", 1},
    // tav/color/matrix_link.h
    {"TavTransformColorMatrix", 1},
    // tav/color/mdlut.h
    {"TavTransformColorMDLUTLinear", 1},
    {"TavTransformColorByMDLUT", 1},
    // tav/color/pixel_conditional.h
    {"TavPixelConditionalOperation", 1},
    {"TavPixelConditionalOP", 1},
    {"TavPixelConditionalOP1", 1},
    {"TavPixelConditionalOP8", 1},
    // tav/color/reduce_colors.h
    {"TavReduceColor8x3To8CCmap", 3},
    {"TavReduceColor8x4To8CCmap", 1},
    {"TavReduceColor8xNTo8CCmap", 1},
    // tav/color/reverse_channel.h
    {"TavReverseChannel", 1},
    {"TavReverseChannel3UInt8", 1},
    // tav/color/reverse_color.h
    {"TavReverseRGB", 1},
    {"TavReverseGray", 1},
    // tav/color/transform_color.h
    {"TavTransformColor", 2},
    // tav/color/transform_color_to.h
    {"TavTransformColorTo", 2},
    // tav/codecs/coded_data_write.h
    {"TavWriteCode", 1},
    // tav/codecs/gif/read_gif.h
    {"TavReadGIF23", 1},
    // tav/codecs/jbig/jbig_t43.h
    {"TavReadJBIGT43", 1},
    {"TavPushWriteT43", 1},
    {"TavWriteJBIGT43", 1},
    // tav/codecs/jbig/jbig_t85.h
    {"TavReadJBIGT85", 1},
    {"TavPushWriteT85", 1},
    {"TavWriteJBIGT85", 1},
    // tav/codecs/jpeg/read_jpeg.h
    {"TavReadJPEG", 1},
    {"TavReadJPEG23", 1},
    // tav/codecs/jpeg/write_jpeg.h
    {"TavPushWriteJPEG", 1},
    {"TavWriteJPEG", 1},
    // tav/codecs/lzw/read_lzw.h
    {"TavReadLZW23", 1},
    // tav/codecs/push_write_tessaly.h
    {"TavPushPullWriteBridge", 1},
    // tav/codecs/read_tiles.h
    {"TavReadRawTiles", 1},
    // tav/codecs/upsample_chroma.h
    {"TavUpsampleChroma", 1},
    {"TavUpsampleChroma422", 1},
    {"TavUpsampleChroma411", 1},
    {"TavUpsampleChroma420", 1},
    // tav/tiff/read_tiff.h
    {"TavReadTIFF", 2},
    {"TavReadTIFFOneIFD", 1},
    {"TavReadTIFFRaw", 1},
    {"TavReadAndDecodeTIFFCode", 1},
    // tav/tiff/read_tiff_mrc.h
    {"TavReadTIFFMRC", 1},
    {"TavReadTIFFMRCChild", 3},
    // tav/tiff/undiff_horizontal.h
    {"TavUndiffHorizontal", 1},
    {"TavUndiffHorizontal1x1", 1},
    {"TavUndiffHorizontal8xN", 1},
    {"TavUndiffHorizontal16xN", 1},
    {"TavSwapSampleBytes", 1},
    // tav/tiff/write_multi_page.h
    {"TavWriteTIFFMultiPageManager", 1},
    // tav/tiff/write_tiff.h
    {"TavWriteTIFFCode", 2},
    {"TavWriteTIFFRaw", 2},
    {"TavEncodeAndWriteTIFF", 2},
    {"TavWriteTIFF", 2},
    // tav/tiff/write_tiff_mrc.h
    {"TavWriteTIFFMRC", 2},
    {"TavEncodeAndWriteTIFFMRC", 4},
    // tav/formats/bmp/read_bmp.h
    {"TavReadDIB", 1},
    {"TavReadBMP", 1},
    {"TavReadDIBRaw", 1},
    {"TavReadDIBRLE", 1},
    // tav/formats/bmp/unpack_pixel16.h
    {"TavUnpackPixel16To24", 1},
    // tav/formats/bmp/win_rle.h
    {"TavDecodeWinRLE8", 1},
    {"TavDecodeWinRLE4", 1},
    // tav/formats/cals/read_cals.h
    {"TavReadCALSRaster", 1},
    {"TavReadCALSRasterAndConvertToRLE", 1},
    // tav/formats/canvas/compose_mrc_canvas.h
    {"TavComposeMRCCanvas", 4},
    // tav/formats/canvas/mrc_canvas.h
    {"TavMRCCanvas::UnmaskedImage", 1},
    {"TavMRCCanvas::MaskedImage", 1},
    {"TavMRCCanvas::MaskedColor", 1},
    {"TavMRCCanvas", 1},
    // tav/formats/edmics/read_edmics.h
    {"TavReadEdmicsRLC", 1},
    {"TavReadEdmicsMMR", 1},
    {"TavReadEdmicsRLCAndConvertToRLE", 1},
    {"TavReadEdmicsMMRAndConvertToRLE", 1},
    // tav/formats/exif/read_exif.h
    {"TavReadExifTIFF", 1},
    {"TavReadExif", 1},
    // tav/formats/image_info.h
    {"TavImageInfo", 1},
    {"TavReadRaster", 1},
    // tav/formats/imt/read_imt.h
    {"TavReadIMTToMRCCanvas", 1},
    // tav/formats/pdf/read_pdf.h
    {"TavReadPDF", 2},
    // tav/formats/pdf/read_pdf_canvas.h
    {"TavReadPDFToMRCCanvasImpl", 1},
    // tav/formats/png/read_png.h
    {"TavReadPNG", 1},
    {"TavReadPNGNonInterlaced", 1},
    {"TavReadPNGInterlaced", 1},
    // tav/formats/sunras/read_sunras.h
    {"TavReadSunras", 1},
    {"TavReadSunrasRaw", 1},
    {"TavReadSunrasEncode", 1},
    // tav/mrc/average_filter.h
    {"TavAverageFilter", 1},
    {"TavAverageFilterN", 1},
    {"TavAverageFilterForORVIK", 1},
    // tav/mrc/back_layer.h
    {"TavMakeBack", 1},
    {"TavExpandMask", 1},
    {"TavGenerateBackFromMask", 1},
    {"TavGenerateBlockBackFromMask", 1},
    // tav/mrc/expansion_filter.h
    {"TavExpansionFilter", 1},
    {"TavExpansionFilter1", 1},
    {"TavShrinkFilter1", 1},
    {"TavExpansionFilter1RLE", 1},
    {"TavShrinkFilter1RLE", 1},
    // tav/mrc/fore_layer.h
    {"TavMakeFore", 1},
    {"TavShrinkMask", 1},
    {"TavMoveMid", 1},
    {"TavGenerateForeFromMask", 1},
    // tav/mrc/histogram.h
    {"TavHistogram", 1},
    {"TavLabelHistogramForAllLabel", 1},
    {"TavLabelHistogramForAllLabelRLE", 1},
    // tav/mrc/kesto.h
    {"TavKESTO", 1},
    {"TavKESTOStrip", 1},
    {"TavMergeStrip", 1},
    // tav/mrc/lab_threshold.h
    {"TavConvertBits24To8", 1},
    {"TavConvertLabToiLab", 1},
    {"TavReduceTone256To2ThresholdByHist", 1},
    // tav/mrc/labeling.h
    {"TavGetLabelRectInfo", 2},
    // tav/mrc/labeling_rle.h
    {"TavLabelingRLE", 1},
    {"TavGetLabelRectInfoRLE", 1},
    {"TavRemoveLabelRLE", 1},
    {"TavExtractLabelRLE", 1},
    // tav/mrc/make_mrc.h
    {"TavMakeMRC3Layers", 2},
    {"TavMakeMRC2LayersFore", 1},
    {"TavMakeMRC2LayersBack", 1},
    // tav/mrc/mrc_param.h
    {"TavStripe", 3},
    // tav/mrc/orvik.h
    {"TavORVIKForKESTO", 1},
    {"TavORVIKCore", 1},
    {"TavORVIKStrip", 1},
    {"TavExtractLine", 1},
    // tav/mrc/orvik_label_filter.h
    {"TavRemoveDependency", 1},
    {"TavRemoveBackground", 1},
    // tav/mrc/outer_contour.h
    {"TavLabelHistogramForAllLabelOuterContourRLE", 1},
    // tav/mrc/pattern_match.h
    {"TavORVIKPatternMatch", 1},
    // tav/mrc/projection.h
    {"TavProjectionDistribution", 1},
    // tav/mrc/remove_label.h
    {"TavRemoveArea", 2},
    {"TavRemoveThinLine", 1},
    // tav/mrc/sobel_filter.h
    {"TavSobelFilter3x3", 1},
    {"TavSobelFilter3x3Horizontal", 1},
    {"TavSobelFilter3x3Vertical", 1},
    // tav/mrc/threshold32.h
    {"TavConvertBits32To1Threshold", 1},
    {"TavConvertBits32To1ThresholdRLE", 1},
};

// A path that cannot be opened gives an empty string and raises nothing. For a header, this shows
// up later as listed factories that no header declares; for the umbrella, as a header count of
// zero in declared_factories.
std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Comments and the contents of string and character literals go, so that a text naming a create
// is not taken for one.
std::string code_of(const std::string& text) {
  // Whatever is dropped leaves a separator or an empty literal behind, so that the words on its
  // two sides never run together into one token.
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // compare clamps its length at the end of the text, so a lone slash as the last character is
    // simply unequal to the two-character marker and is copied as it is.
    if (text.compare(i, 2, "//") == 0) {
      while (i < text.size() && text[i] != '\n') ++i;
      // The inner loop stops on the newline without copying it, and the outer ++i then steps over
      // it, so it is put back here.
      out += '\n';
    } else if (text.compare(i, 2, "/*") == 0) {
      const std::size_t end = text.find("*/", i + 2);
      // end + 1 is the closing slash, which the loop's ++i then passes. A comment that is never
      // closed swallows the rest of the text and ends the loop.
      i = end == std::string::npos ? text.size() : end + 1;
      out += ' ';
    } else if (text[i] == '"' || text[i] == '\'') {
      // The literal ends at the same quote that opened it, so an apostrophe inside a string does
      // not close it.
      const char q = text[i];
      // A backslash skips the character after it: in "a\"b" the middle quote is passed over and
      // the literal ends at the last one. The bound on i also stops the loop on a literal that is
      // never closed.
      for (++i; i < text.size() && text[i] != q; ++i)
        if (text[i] == '\\') ++i;
      // Character literals leave a pair of double quotes too. That is enough for scan_header,
      // which looks for no quote tokens; what matters is that braces and semicolons inside
      // literals are gone and cannot upset its depth count.
      out += "\"\"";
    } else {
      out += text[i];
    }
  }
  return out;
}

// Splits code into identifiers and single characters. Text such as static T* create( becomes
// static, T, *, create and (, while :: becomes two colon tokens and a number one token per digit.
// Keeping identifiers whole is what stops a name like create_all from matching create.
std::vector<std::string> tokens_of(const std::string& code) {
  std::vector<std::string> t;
  for (std::size_t i = 0; i < code.size();) {
    // The character tests of <cctype> are undefined for negative values, which a plain char can
    // hold for bytes outside ASCII, hence the cast here and in the loop below.
    const unsigned char c = static_cast<unsigned char>(code[i]);
    if (std::isspace(c)) {
      ++i;
    } else if (std::isalpha(c) || c == '_') {
      // j runs to one past the identifier. Digits are accepted here but not as the first
      // character, so TavRotate90_8 stays one token.
      std::size_t j = i;
      while (j < code.size() && (std::isalnum(static_cast<unsigned char>(code[j])) || code[j] == '_')) ++j;
      t.push_back(code.substr(i, j - i));
      i = j;
    } else {
      t.push_back(std::string(1, code[i]));
      ++i;
    }
  }
  return t;
}

// class name -> count of the static create it declares, over one header.
void scan_header(const std::string& text, std::map<std::string, int>& found) {
  // No preprocessor runs over the text, so declarations in both branches of a conditional block
  // are counted, and a macro that expands to a create is not seen.
  const std::vector<std::string> t = tokens_of(code_of(text));
  // Innermost class last. Namespaces, enums and function bodies get no entry; they just raise
  // depth, which is how code inside them is told from the direct members of a class.
  std::vector<std::pair<std::string, int>> scopes;  // class, brace depth of its body
  // The class name whose head has been read but whose body has not opened yet. It survives a base
  // clause, so class A : public B { still opens the body of A.
  std::string pending;
  int depth = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const std::string& w = t[i];
    // The next token must begin a name, so an unnamed struct { falls through: its brace raises
    // depth and opens no scope.
    if ((w == "class" || w == "struct") && i + 1 < t.size() &&
        (std::isalpha(static_cast<unsigned char>(t[i + 1][0])) || t[i + 1][0] == '_')) {
      // An enum class also has the word class before its name, but its body declares no members
      // that could be factories.
      const bool enum_class = i > 0 && t[i - 1] == "enum";
      // A comma, > or = after the name marks a template parameter, as in template <class T, class
      // U = int>. Taking T for a class head would give its name to the next brace.
      const std::string after = i + 2 < t.size() ? t[i + 2] : "";
      if (!enum_class && after != "," && after != ">" && after != "=") pending = t[i + 1];
      // The name has been dealt with here, so it is stepped over and not read again as a token of
      // its own.
      ++i;
    } else if (w == ";" || w == "(") {
      // A semicolon ends a forward declaration such as class A; and a parenthesis means that the
      // class word was part of a function's declaration, as in struct A make() {. In both cases
      // the next brace is not the body of A.
      pending.clear();
    } else if (w == "{") {
      // depth is raised before the scope is stored, so a scope holds the depth of its members. In
      // namespace n { class A { the two braces give depths 1 and 2, and A is stored with 2.
      ++depth;
      if (!pending.empty()) scopes.emplace_back(pending, depth);
      pending.clear();
    } else if (w == "}") {
      // The comparison comes before the decrement because scopes hold the depth inside the body.
      // For A stored with 2, the brace closing one of its inline functions is met at depth 3 and
      // leaves A open; the one met at 2 closes it.
      if (!scopes.empty() && scopes.back().second == depth) scopes.pop_back();
      --depth;
    } else if (w == "create" && i + 1 < t.size() && t[i + 1] == "(" && !scopes.empty() &&
               scopes.back().second == depth) {
      // Reaching this point means create( stands directly in a class body, since a call inside an
      // inline function is at a greater depth. What remains is to tell a static declaration from
      // an ordinary member.
      bool is_static = false;
      // Walks back to the end of the previous declaration or the start of the body, whichever is
      // nearer. j-- > 0 compares before it decrements, so the first token looked at is i - 1, and
      // j does not wrap below zero inside the body.
      for (std::size_t j = i; j-- > 0 && t[j] != ";" && t[j] != "{" && t[j] != "}";)
        if (t[j] == "static") is_static = true;
      if (!is_static) continue;
      std::string name;
      // Joins the open classes from the outside in: MaskedImage declared inside TavMRCCanvas gives
      // TavMRCCanvas::MaskedImage, counted apart from TavMRCCanvas itself.
      for (const auto& s : scopes) name += (name.empty() ? "" : "::") + s.first;
      // A new name starts at zero, so a class with three static create declarations ends at 3.
      ++found[name];
    }
  }
}

// Reads the headers as text, at run time, from the source tree. Just the umbrella's own include
// lines are followed: a factory in a header that is reached through another header alone is not
// found.
std::map<std::string, int> declared_factories() {
  // The root is found from the fixtures directory, two levels up, so moving that directory changes
  // this path too. The trailing slash lets the include paths be appended as they are.
  const std::string root = std::string(TAV_FIXTURES) + "/../../";
  const std::string umbrella = read_text(root + "tav/tav.h");
  std::map<std::string, int> found;
  // The raw string needs the delimiter re because the pattern itself contains a parenthesis
  // followed by a quote, which would end a plain raw string. Group 1 is the path between the
  // quotes.
  const std::regex include(R"re(#include "(tav/[^"]+)")re");
  int headers = 0;
  // The search runs over the umbrella's text as read, since code_of would empty the quoted paths
  // it looks for. All headers share one map, so their counts add up by class name.
  for (auto it = std::sregex_iterator(umbrella.begin(), umbrella.end(), include); it != std::sregex_iterator(); ++it) {
    scan_header(read_text(root + (*it)[1].str()), found);
    ++headers;
  }
  // A floor, not the exact number of headers: it catches a wrong root, where nothing is read and
  // the first loop of the test would pass over an empty map. The expectation does not stop the
  // run, so the comparison still follows and fails as well.
  EXPECT_GT(headers, 100) << "the umbrella header was not read from " << root;
  return found;
}

// Compares the two maps in both directions: a declared class must be listed with the same count,
// and a listed class must be declared. Removing or renaming a factory therefore fails just as
// adding one does.
TEST(FactoryList, ListsEveryFactoryTheUmbrellaHeaderDeclares) {
  const std::map<std::string, int> declared = declared_factories();
  std::map<std::string, int> listed;
  // Adding rather than assigning means that a class entered twice is compared by the sum of its
  // entries.
  for (const Listed& l : kListed) listed[l.factory] += l.overloads;
  for (const auto& [name, count] : declared) {
    const auto it = listed.find(name);
    EXPECT_TRUE(it != listed.end()) << name << " declares " << count << " create and is missing from the list";
    // EXPECT_TRUE goes on after a failure, so the iterator has to be checked again before it is
    // dereferenced.
    if (it != listed.end()) {
      EXPECT_EQ(it->second, count) << name << ": the list has " << it->second << " create, the header " << count;
    }
  }
  for (const auto& [name, count] : listed)
    EXPECT_TRUE(declared.count(name)) << name << " is listed but no header of the umbrella declares it";
}

// The factories the table leaves out, and why; any other listed factory must have a row.
const std::map<std::string, std::string> kNotInTable = {
    {"TavMessager", "its destructor is protected: a caller cannot free what create makes"},
};

// Sorts the listed classes into those some row calls and those left, then holds the left ones
// against kNotInTable. No factory is called here; the rows are read for their names.
TEST(FactoryList, EveryRowCallsAListedFactoryAndTheCoverageIsTold) {
  std::set<std::string> listed;
  for (const Listed& l : kListed) listed.insert(l.factory);
  std::set<std::string> covered;
  for (const Row& row : rows()) {
    EXPECT_TRUE(listed.count(row.factory)) << "a row calls " << row.factory << ", which the list does not have";
    covered.insert(row.factory);
  }
  // Filled in the order of kListed, so the printed names follow the order of the headers.
  std::vector<std::string> left;
  int overloads = 0, overloads_left = 0;
  for (const Listed& l : kListed) {
    overloads += l.overloads;
    if (!covered.count(l.factory)) {
      left.push_back(l.factory);
      // All the overloads of a class without a row count as left, and all those of a class with a
      // row as covered. For TavReadCode a single row moves 3 to the covered side.
      overloads_left += l.overloads;
    }
  }
  // Together with the next loop this keeps kNotInTable exact: a class without a row needs a reason
  // there, and a reason whose class has gained a row, or is no longer listed, fails.
  for (const std::string& name : left) EXPECT_TRUE(kNotInTable.count(name)) << name << " has no row in the table";
  for (const auto& [name, why] : kNotInTable)
    EXPECT_TRUE(std::find(left.begin(), left.end(), name) != left.end()) << name << " has a row now: " << why;
  // A class counts as covered by any row; its other create forms are not told apart.
  std::cout << "factories covered by the table: " << listed.size() - left.size() << " of " << listed.size()
            << " classes (with " << overloads - overloads_left << " of " << overloads << " create); left:";
  for (const std::string& name : left) std::cout << " " << name;
  std::cout << "\n";
  // RecordProperty writes the figures into the test's report, next to the printed line. The
  // subtraction takes a vector's size from a set's, so it is right as long as kListed names each
  // class once.
  RecordProperty("covered", static_cast<int>(listed.size() - left.size()));
  RecordProperty("left", static_cast<int>(left.size()));
}

}  // namespace
}  // namespace factories
