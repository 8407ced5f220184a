/*
 * Checks the pictures and typefaces built into the binary against the files on disk, against
 * tables of expected facts, and against what JUCE makes of them. Three tables drive the tests: one
 * of names and constants, one of picture sizes and channels, one of typeface facts. The checks go
 * from raw bytes to use: first length and content, then headers read by the small big-endian
 * helpers, then decoded pixels and measured text. Tests share only these constant tables, so they
 * can run in any order.
 */
#include "BinaryData.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace
{
// Ties a file name to the two constants the code uses for it, so that they can be compared with
// what the lookup returns for that name.
struct Resource
{
    const char* file;
    const char* data;
    int size;
};

// Every embedded file, in resource-table order.
const Resource resources[] = {
    { "logo.png", BinaryData::logo_png, BinaryData::logo_pngSize },
    { "kelvane.png", BinaryData::kelvane_png, BinaryData::kelvane_pngSize },
    { "hw_chassis.png", BinaryData::hw_chassis_png, BinaryData::hw_chassis_pngSize },
    { "hw_groove0.png", BinaryData::hw_groove0_png, BinaryData::hw_groove0_pngSize },
    { "hw_groove1.png", BinaryData::hw_groove1_png, BinaryData::hw_groove1_pngSize },
    { "hw_groove2.png", BinaryData::hw_groove2_png, BinaryData::hw_groove2_pngSize },
    { "hw_groove3.png", BinaryData::hw_groove3_png, BinaryData::hw_groove3_pngSize },
    { "hw_groove4.png", BinaryData::hw_groove4_png, BinaryData::hw_groove4_pngSize },
    { "hw_groove5.png", BinaryData::hw_groove5_png, BinaryData::hw_groove5_pngSize },
    { "hw_groove6.png", BinaryData::hw_groove6_png, BinaryData::hw_groove6_pngSize },
    { "hw_fadercap.png", BinaryData::hw_fadercap_png, BinaryData::hw_fadercap_pngSize },
    { "hw_fadershadow.png", BinaryData::hw_fadershadow_png, BinaryData::hw_fadershadow_pngSize },
    { "hw_plughead.png", BinaryData::hw_plughead_png, BinaryData::hw_plughead_pngSize },
    { "hw_plugcord.png", BinaryData::hw_plugcord_png, BinaryData::hw_plugcord_pngSize },
    { "hw_plugshadow.png", BinaryData::hw_plugshadow_png, BinaryData::hw_plugshadow_pngSize },
    { "hw_plugghost.png", BinaryData::hw_plugghost_png, BinaryData::hw_plugghost_pngSize },
    { "hw_disc.png", BinaryData::hw_disc_png, BinaryData::hw_disc_pngSize },
    { "uifont.ttf", BinaryData::uifont_ttf, BinaryData::uifont_ttfSize },
    { "kafont.ttf", BinaryData::kafont_ttf, BinaryData::kafont_ttfSize },
};

juce::File sourceFile (const char* name)
{
    return juce::File (TORNELIX_SOURCE_DIR).getChildFile ("resources").getChildFile (name);
}

// Every picture and typeface in resources/ is embedded and found by its name through the lookup
// the build generates, with its file's length and bytes; the embedded set is exactly that folder;
// and the constants the code uses are the lookup's. (Reading each constant's length of bytes also
// lets the AddressSanitizer build, TORNELIX_ASAN, catch a constant longer than its data.)
TEST (EmbeddedResources, EverySizeConstantIsItsFilesLengthAndTheBytesMatch)
{
    const auto folder = sourceFile ("");
    juce::StringArray onDisk;
    // Subfolders are not searched, and other kinds of file, such as the licence text read in the
    // last test, are not expected to be embedded.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.png;*.ttf"))
        onDisk.add (entry.getFile().getFileName());
    // The folder and the resource table list their files in different orders. Both lists are
    // sorted the same way, with case counting, so that they compare as sets.
    onDisk.sort (false);

    juce::StringArray embedded;
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        // The list holds identifiers such as logo_png; the next call turns one back into the file
        // name, logo.png.
        const auto* name = BinaryData::namedResourceList[i];
        const juce::String file (BinaryData::getNamedResourceOriginalFilename (name));
        SCOPED_TRACE (file);
        embedded.add (file);
        // Starts at a value no file can have, so a size the lookup did not set cannot pass as a
        // length.
        int size = -1;
        const auto* data = BinaryData::getNamedResource (name, size);
        ASSERT_NE (data, nullptr);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (folder.getChildFile (file).loadFileAsData (bytes)) << "embedded but not in resources/";
        // Has to stop the test on a mismatch: the comparison below reads the file's length from
        // the embedded data and would run past a shorter one.
        ASSERT_EQ ((size_t) size, bytes.getSize());
        EXPECT_EQ (0, std::memcmp (data, bytes.getData(), bytes.getSize()));
    }
    embedded.sort (false);
    // The loop above catches an embedded file that is gone from the folder; this also catches a
    // file in the folder that was not embedded.
    EXPECT_EQ (embedded, onDisk);

    for (const auto& r : resources)
    {
        SCOPED_TRACE (r.file);
        int size = -1;
        // The lookup takes identifiers, so hw_disc.png is asked for as hw_disc_png.
        const auto* data = BinaryData::getNamedResource (juce::String (r.file).replaceCharacter ('.', '_').toRawUTF8(), size);
        // Compares addresses: the constant and the lookup must give the same array, not just equal
        // bytes.
        EXPECT_EQ (data, r.data);
        EXPECT_EQ (size, r.size);
        // If the lookup gave null, the address check has already failed; comparing the data with
        // itself then keeps memcmp off a null pointer.
        EXPECT_EQ (0, std::memcmp (r.data, data != nullptr ? data : r.data, (size_t) r.size));
    }
}

// Goes through unsigned bytes because char may be signed, and a byte of 0x80 or more would then
// spread its sign over the higher ones. Bytes 00 00 07 08 give 1800. The caller makes sure that
// four bytes are there.
uint32_t be32 (const char* p)
{
    const auto* u = reinterpret_cast<const uint8_t*> (p);
    return (uint32_t (u[0]) << 24) | (uint32_t (u[1]) << 16) | (uint32_t (u[2]) << 8) | uint32_t (u[3]);
}

// The same for two bytes: 0B 6E gives 11 * 256 + 110 = 2926.
uint16_t be16 (const char* p)
{
    const auto* u = reinterpret_cast<const uint8_t*> (p);
    return uint16_t ((u[0] << 8) | u[1]);
}

// What a picture must be in pixels, and whether it carries an alpha channel. The header, the
// decoder and the corner test are all held to the same row.
struct Picture
{
    const char* name;
    const char* data;
    int size;
    int width, height;
    bool alpha;
};

// A new picture needs a row here as well as in the table above: the folder comparison notices the
// file but knows nothing of its size or channels.
const Picture pictures[] = {
    { "logo", BinaryData::logo_png, BinaryData::logo_pngSize, 483, 158, true },
    { "kelvane", BinaryData::kelvane_png, BinaryData::kelvane_pngSize, 1485, 544, true },
    { "hw_chassis", BinaryData::hw_chassis_png, BinaryData::hw_chassis_pngSize, 1800, 1000, false },
    { "hw_groove0", BinaryData::hw_groove0_png, BinaryData::hw_groove0_pngSize, 672, 688, true },
    { "hw_groove1", BinaryData::hw_groove1_png, BinaryData::hw_groove1_pngSize, 672, 672, true },
    { "hw_groove2", BinaryData::hw_groove2_png, BinaryData::hw_groove2_pngSize, 672, 688, true },
    { "hw_groove3", BinaryData::hw_groove3_png, BinaryData::hw_groove3_pngSize, 480, 480, true },
    { "hw_groove4", BinaryData::hw_groove4_png, BinaryData::hw_groove4_pngSize, 480, 464, true },
    { "hw_groove5", BinaryData::hw_groove5_png, BinaryData::hw_groove5_pngSize, 480, 464, true },
    { "hw_groove6", BinaryData::hw_groove6_png, BinaryData::hw_groove6_pngSize, 480, 480, true },
    { "hw_fadercap", BinaryData::hw_fadercap_png, BinaryData::hw_fadercap_pngSize, 656, 496, true },
    { "hw_fadershadow", BinaryData::hw_fadershadow_png, BinaryData::hw_fadershadow_pngSize, 86, 67, true },
    { "hw_plughead", BinaryData::hw_plughead_png, BinaryData::hw_plughead_pngSize, 34, 66, true },
    { "hw_plugcord", BinaryData::hw_plugcord_png, BinaryData::hw_plugcord_pngSize, 31, 893, true },
    { "hw_plugshadow", BinaryData::hw_plugshadow_png, BinaryData::hw_plugshadow_pngSize, 83, 963, true },
    { "hw_plugghost", BinaryData::hw_plugghost_png, BinaryData::hw_plugghost_pngSize, 64, 324, true },
    { "hw_disc", BinaryData::hw_disc_png, BinaryData::hw_disc_pngSize, 736, 736, true },
};

TEST (EmbeddedResources, PngHeadersGiveTheTablesSizeEightBitsAndChannels)
{
    for (const auto& p : pictures)
    {
        SCOPED_TRACE (p.name);
        // The signature takes 8 bytes and the IHDR chunk 25 (length 4, type 4, data 13, checksum
        // 4), so every read below stays inside the data.
        ASSERT_GT (p.size, 33);
        EXPECT_EQ (0, std::memcmp (p.data, "\x89PNG\r\n\x1a\n", 8));
        EXPECT_EQ (0, std::memcmp (p.data + 12, "IHDR", 4));
        // Width follows the signature, chunk length and type: 8 + 4 + 4 = 16. Height is the next
        // four bytes.
        EXPECT_EQ ((uint32_t) p.width, be32 (p.data + 16));
        EXPECT_EQ ((uint32_t) p.height, be32 (p.data + 20));
        EXPECT_EQ (8, p.data[24]);                    // bit depth
        EXPECT_EQ (p.alpha ? 6 : 2, p.data[25]);      // colour type: RGBA or RGB
    }
}

TEST (EmbeddedResources, EveryPictureDecodesAtItsSizeWithTheRightChannels)
{
    // A correct header can stand before damaged pixel data, so each picture is also decoded in
    // full.
    for (const auto& p : pictures)
    {
        SCOPED_TRACE (p.name);
        const auto image = juce::ImageFileFormat::loadFrom (p.data, (size_t) p.size);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (p.width, image.getWidth());
        EXPECT_EQ (p.height, image.getHeight());
        EXPECT_EQ (p.alpha, image.hasAlphaChannel());
        EXPECT_EQ (p.alpha ? juce::Image::ARGB : juce::Image::RGB, image.getFormat());
    }
}

TEST (EmbeddedResources, ChassisIsOpaqueAndTheSpritesHaveTransparentCorners)
{
    const auto chassis = juce::ImageFileFormat::loadFrom (BinaryData::hw_chassis_png, (size_t) BinaryData::hw_chassis_pngSize);
    ASSERT_TRUE (chassis.isValid());
    // The four corners and the centre. 1799 and 999 are the last column and row; beyond them
    // getPixelAt returns transparent black and the check would fail.
    for (auto [x, y] : { std::pair { 0, 0 }, { 1799, 0 }, { 0, 999 }, { 1799, 999 }, { 900, 500 } })
        EXPECT_EQ (0xff, chassis.getPixelAt (x, y).getAlpha());

    // Pictures drawn over the panel leave their corners clear (the disc is round, the wordmarks
    // and sprites sit inside their pictures).
    for (const auto& p : pictures)
    {
        // Leaves out the chassis, whose opacity is checked above.
        if (! p.alpha)
            continue;
        SCOPED_TRACE (p.name);
        const auto image = juce::ImageFileFormat::loadFrom (p.data, (size_t) p.size);
        EXPECT_EQ (0, image.getPixelAt (0, 0).getAlpha());
        // One column further would be outside the picture, where getPixelAt gives transparent
        // black and this check could not fail.
        EXPECT_EQ (0, image.getPixelAt (image.getWidth() - 1, 0).getAlpha());
    }
}

TEST (EmbeddedResources, DiscHasATransparentHoleAndAnOpaqueColourfulDataArea)
{
    const auto disc = juce::ImageFileFormat::loadFrom (BinaryData::hw_disc_png, (size_t) BinaryData::hw_disc_pngSize);
    ASSERT_TRUE (disc.isValid());
    // The centre, 368 of 736 pixels. The picture has two pixels to a panel unit, hence the factor
    // of 2 on the radius below.
    const int c = disc.getWidth() / 2;
    // Goes right and up from the centre, and stops at 39 pixels to stay clear of the soft edge
    // near 46.
    for (int d = 0; d < 40; ++d) // the hole: 23 units = 46 pixels
    {
        EXPECT_EQ (0, disc.getPixelAt (c + d, c).getAlpha()) << d;
        EXPECT_EQ (0, disc.getPixelAt (c, c - d).getAlpha()) << d;
    }

    // Across the data area (radius 72 .. 172 units) the picture is opaque, and some of it is
    // bright, saturated colour: the rainbow the panel's lamps take their colours from.
    int colourful = 0, samples = 0;
    // 256 angles by 26 radii make 6656 samples. The outermost lies 344 pixels from the centre at
    // 368, so all of them fall inside the picture.
    for (int a = 0; a < 256; ++a)
        for (float rho = 72.0f; rho <= 172.0f; rho += 4.0f)
        {
            const float t = juce::MathConstants<float>::twoPi * (float) a / 256.0f;
            const auto px = disc.getPixelAt ((int) (c + 2.0f * rho * std::cos (t)), (int) (c + 2.0f * rho * std::sin (t)));
            EXPECT_EQ (0xff, px.getAlpha());
            ++samples;
            if (px.getSaturation() > 0.3f && px.getBrightness() > 0.6f)
                ++colourful;
        }
    // With 6656 samples, between 134 and 3327 must be colourful: enough for a rainbow to be there,
    // but less than half, so that a disc coloured all over fails too.
    EXPECT_GT (colourful, samples / 50);
    EXPECT_LT (colourful, samples / 2);
}

// The defaults stand for a table that was not found, so a font lacking one fails on its value
// without a separate error path.
struct FontFacts
{
    uint16_t weight = 0;
    uint16_t glyphs = 0;
    bool trueTypeOutlines = false;
    bool cffOutlines = false;
};

// Reads the sfnt table directory: OS/2 weight class, maxp glyph count, outline format.
FontFacts readFont (const char* data, int size)
{
    FontFacts facts;
    // Too short for the 12-byte header: the defaults are returned and nothing is read.
    if (size < 12)
        return facts;
    const int tables = be16 (data + 4);
    // Each directory record takes 16 bytes after the header. The second condition ends the walk at
    // the last record that fits, whatever count the header claims.
    for (int i = 0; i < tables && 12 + 16 * (i + 1) <= size; ++i)
    {
        // A record holds tag, checksum, offset and length, four bytes each, so the offset is at 8.
        const char* rec = data + 12 + 16 * i;
        // Tags have no terminating null, so the length is given; shorter names are padded, hence
        // the space in "CFF ".
        const std::string tag (rec, 4);
        const auto offset = (int) be32 (rec + 8);
        // Both values sit at bytes 4 and 5 of their tables, so six bytes must lie within the data.
        if (tag == "OS/2" && offset + 6 <= size)
            facts.weight = be16 (data + offset + 4);
        else if (tag == "maxp" && offset + 6 <= size)
            facts.glyphs = be16 (data + offset + 4);
        else if (tag == "glyf")
            facts.trueTypeOutlines = true;
        else if (tag == "CFF ")
            facts.cffOutlines = true;
    }
    return facts;
}

// The length is tested first, so short data is never read. A font that opens with the OTTO tag,
// used for CFF outlines, is refused.
bool looksLikeFont (const char* data, int size)
{
    return size >= 12 && (be32 (data) == 0x00010000u || std::memcmp (data, "true", 4) == 0);
}

TEST (EmbeddedResources, TypefacesAreTrueTypeInterWithTheirFamilyStyleWeightAndGlyphs)
{
    struct Row
    {
        const char* name;
        const char* data;
        int size;
        const char* family;
        const char* style;
        uint16_t weight;
        uint16_t glyphs;
    };
    const Row rows[] = {
        { "uifont", BinaryData::uifont_ttf, BinaryData::uifont_ttfSize, "Inter Display", "SemiBold", 600, 2926 },
        { "kafont", BinaryData::kafont_ttf, BinaryData::kafont_ttfSize, "Inter", "Medium", 500, 697 },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        // JUCE 7 hands the bytes to FreeType unchecked: only a real sfnt may go further.
        ASSERT_TRUE (looksLikeFont (r.data, r.size));

        // Weight, glyph count and outline kind come straight from the bytes; family and style are
        // asked of JUCE further down, so the two readings are independent.
        const auto facts = readFont (r.data, r.size);
        EXPECT_EQ (r.weight, facts.weight);
        EXPECT_EQ (r.glyphs, facts.glyphs);
        EXPECT_TRUE (facts.trueTypeOutlines);
        EXPECT_FALSE (facts.cffOutlines);

        const auto typeface = juce::Typeface::createSystemTypefaceFor (r.data, (size_t) r.size);
        // Stops here on null, as the typeface is dereferenced next.
        ASSERT_NE (nullptr, typeface.get());
        EXPECT_EQ (juce::String (r.family), typeface->getName());
        EXPECT_EQ (juce::String (r.style), typeface->getStyle());

        // It really draws: "Tornelix" has width, and a digit string sets to a positive width.
        juce::Font font (typeface);
        font.setHeight (20.0f);
        // Lower limits, not exact widths: at height 20, about 5 for each of the 8 letters here and
        // each of the 10 digits below.
        EXPECT_GT (font.getStringWidthFloat ("Tornelix"), 40.0f);
        EXPECT_GT (font.getStringWidthFloat ("0123456789"), 50.0f);
    }
}

TEST (EmbeddedResources, LicenceTextShipsBesideTheFonts)
{
    // A missing file loads as an empty string, so both checks then fail.
    const auto licence = sourceFile ("OFL.txt").loadFileAsString();
    EXPECT_TRUE (licence.contains ("SIL OPEN FONT LICENSE Version 1.1"));
    EXPECT_TRUE (licence.contains ("Inter"));
}
} // namespace
