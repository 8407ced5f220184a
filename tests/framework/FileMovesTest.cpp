// Moves that never replace a file, and the freedesktop Trash, on real files in a temporary HOME.

#include "framework/FileMoves.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace
{
struct Folder
{
    testsupport::TempHome home;
    juce::File dir = home.folder().getChildFile ("Presets");

    Folder()
    {
        unsetenv ("XDG_DATA_HOME");
        dir.createDirectory();
    }

    juce::File file (const juce::String& name, const juce::String& text)
    {
        const auto f = dir.getChildFile (name);
        EXPECT_TRUE (f.replaceWithText (text));
        return f;
    }

    juce::File trash() const { return home.folder().getChildFile (".local/share/Trash"); }
};

TEST (FileMoves, AMoveNeverReplacesWhatIsAtTheTarget)
{
    Folder f;
    const auto a = f.file ("a.kapreset", "A");
    const auto b = f.file ("b.kapreset", "B");

    EXPECT_FALSE (ka::moveWithoutReplacing (a, b));
    EXPECT_EQ (a.loadFileAsString(), "A");
    EXPECT_EQ (b.loadFileAsString(), "B");

    // Nor an empty folder, which JUCE's moveFileTo would delete.
    const auto folder = f.dir.getChildFile ("c.kapreset");
    folder.createDirectory();
    EXPECT_FALSE (ka::moveWithoutReplacing (a, folder));
    EXPECT_TRUE (folder.isDirectory());

    const auto d = f.dir.getChildFile ("d.kapreset");
    EXPECT_TRUE (ka::moveWithoutReplacing (a, d));
    EXPECT_FALSE (a.exists());
    EXPECT_EQ (d.loadFileAsString(), "A");

    // A case-only rename is a real move where names differ by case.
    const auto upper = f.dir.getChildFile ("D.kapreset");
    EXPECT_TRUE (ka::moveWithoutReplacing (d, upper));
    EXPECT_EQ (f.dir.findChildFiles (juce::File::findFiles, false, "*").size(), 2);
    EXPECT_EQ (upper.loadFileAsString(), "A");

    EXPECT_FALSE (ka::moveWithoutReplacing (f.dir.getChildFile ("missing"), f.dir.getChildFile ("e")));
}

TEST (FileMoves, ANewFileIsCreatedOnlyWhereNothingIs)
{
    Folder f;
    const auto taken = f.file ("taken", "kept");
    EXPECT_FALSE (ka::createNewFile (taken));
    EXPECT_EQ (taken.loadFileAsString(), "kept");

    const auto fresh = f.dir.getChildFile ("fresh");
    EXPECT_TRUE (ka::createNewFile (fresh));
    EXPECT_TRUE (fresh.existsAsFile());
    EXPECT_EQ (fresh.getSize(), 0);
    EXPECT_FALSE (ka::createNewFile (fresh));
}

TEST (FileMoves, TrashingOnAFreshSystemMakesTheTrashAndWritesTheInfoFile)
{
    Folder f;
    ASSERT_FALSE (f.trash().exists());
    const auto preset = f.file ("My Bass 100%.kapreset", "sound");
    const auto before = juce::Time::getCurrentTime() - juce::RelativeTime::seconds (2);

    ASSERT_TRUE (ka::moveToTrash (preset));
    EXPECT_FALSE (preset.exists());
    EXPECT_EQ (f.trash().getChildFile ("files/My Bass 100%.kapreset").loadFileAsString(), "sound");

    juce::StringArray lines;
    lines.addLines (f.trash().getChildFile ("info/My Bass 100%.kapreset.trashinfo").loadFileAsString());
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), 3) << lines.joinIntoString ("\n");
    EXPECT_EQ (lines[0], "[Trash Info]");
    // The original path, percent-encoded outside the unreserved characters and "/".
    const auto escaped = preset.getFullPathName().replace ("%", "%25").replace (" ", "%20");
    EXPECT_EQ (lines[1], "Path=" + escaped);
    ASSERT_TRUE (lines[2].startsWith ("DeletionDate="));
    const auto date = lines[2].fromFirstOccurrenceOf ("=", false, false);
    EXPECT_EQ (date.length(), 19) << date; // YYYY-MM-DDThh:mm:ss
    EXPECT_EQ (date[10], 'T');
    const juce::Time deleted (date.substring (0, 4).getIntValue(), date.substring (5, 7).getIntValue() - 1,
                              date.substring (8, 10).getIntValue(), date.substring (11, 13).getIntValue(),
                              date.substring (14, 16).getIntValue(), date.substring (17, 19).getIntValue(), 0, true);
    EXPECT_GE (deleted.toMilliseconds(), before.toMilliseconds()) << date << " (local time)";
    EXPECT_LE (deleted.toMilliseconds(), (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (2)).toMilliseconds());

    // The folders it made are the user's alone.
    for (const auto* sub : { "", "files", "info" })
    {
        struct stat info {};
        ASSERT_EQ (::stat (f.trash().getChildFile (sub).getFullPathName().toRawUTF8(), &info), 0) << sub;
        EXPECT_EQ (info.st_mode & 0777, 0700u) << sub;
    }
}

TEST (FileMoves, ANameAlreadyInTheTrashGetsANumber)
{
    Folder f;
    ASSERT_TRUE (ka::moveToTrash (f.file ("Lead.kapreset", "first")));
    ASSERT_TRUE (ka::moveToTrash (f.file ("Lead.kapreset", "second")));

    // Only an info file left by another program also reserves a name.
    ASSERT_TRUE (f.trash().getChildFile ("info/Lead.3.kapreset.trashinfo").replaceWithText ("[Trash Info]\n"));
    ASSERT_TRUE (ka::moveToTrash (f.file ("Lead.kapreset", "third")));

    const auto files = f.trash().getChildFile ("files");
    EXPECT_EQ (files.getChildFile ("Lead.kapreset").loadFileAsString(), "first");
    EXPECT_EQ (files.getChildFile ("Lead.2.kapreset").loadFileAsString(), "second");
    EXPECT_FALSE (files.getChildFile ("Lead.3.kapreset").exists());
    EXPECT_EQ (files.getChildFile ("Lead.4.kapreset").loadFileAsString(), "third");
    EXPECT_TRUE (f.trash().getChildFile ("info/Lead.2.kapreset.trashinfo").loadFileAsString().contains ("Path="));
    EXPECT_TRUE (f.trash().getChildFile ("info/Lead.4.kapreset.trashinfo").loadFileAsString().contains ("Path="));
}

TEST (FileMoves, TheTrashFollowsXdgDataHomeAndAFailureLeavesEverythingInPlace)
{
    Folder f;
    const auto data = f.home.folder().getChildFile ("data");
    setenv ("XDG_DATA_HOME", data.getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ (ka::trashFolder(), data.getChildFile ("Trash"));
    ASSERT_TRUE (ka::moveToTrash (f.file ("a.kapreset", "A")));
    EXPECT_TRUE (data.getChildFile ("Trash/files/a.kapreset").existsAsFile());

    // A relative XDG_DATA_HOME is ignored, as the base-directory rules say.
    setenv ("XDG_DATA_HOME", "relative/data", 1);
    EXPECT_EQ (ka::trashFolder(), f.trash());

    // The Trash's "files" is a file: nothing moves and no info file stays behind.
    unsetenv ("XDG_DATA_HOME");
    f.trash().getChildFile ("info").createDirectory();
    ASSERT_TRUE (f.trash().getChildFile ("files").replaceWithText ("in the way"));
    const auto kept = f.file ("b.kapreset", "B");
    EXPECT_FALSE (ka::moveToTrash (kept));
    EXPECT_EQ (kept.loadFileAsString(), "B");
    EXPECT_EQ (f.trash().getChildFile ("info").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    EXPECT_FALSE (ka::moveToTrash (f.dir.getChildFile ("missing.kapreset")));
    EXPECT_FALSE (ka::moveToTrash (f.dir)) << "folders are not presets";
}
} // namespace
