// Moves that never replace a file, and the freedesktop Trash, on real files in a temporary HOME
// (and on a volume of its own in a private mount namespace).

#include "framework/FileMoves.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

namespace
{
enum class Outcome
{
    passed,
    failed,
    unavailable
};
constexpr int unavailableCode = 77;

int failures()
{
    const auto* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
    int n = 0;
    for (int i = 0; i < result->total_part_count(); ++i)
        n += result->GetTestPartResult (i).failed() ? 1 : 0;
    return n;
}

// Runs `body` in a child process with a mount namespace of its own (and a user namespace of its own
// when not run by root), where a small tmpfs is mounted on `folder`: a volume other than the one
// the HOME is on, seen by the child alone and gone with it. The child's failures are printed as it
// meets them.
Outcome onAnotherVolume (const juce::File& folder, const std::function<void()>& body)
{
    std::fflush (nullptr);
    const auto child = ::fork();
    if (child < 0)
        return Outcome::unavailable;
    if (child == 0)
    {
        const auto uid = ::getuid();
        const auto gid = ::getgid();
        if (::unshare (CLONE_NEWNS | (uid == 0 ? 0 : CLONE_NEWUSER)) != 0)
            ::_exit (unavailableCode);
        if (uid != 0)
        {
            // Root in the new user namespace, standing for this user, may mount a tmpfs.
            const auto write = [] (const char* file, const juce::String& text) {
                const int fd = ::open (file, O_WRONLY);
                const auto written = fd >= 0 && ::write (fd, text.toRawUTF8(), text.getNumBytesAsUTF8()) == (ssize_t) text.getNumBytesAsUTF8();
                if (fd >= 0)
                    ::close (fd);
                return written;
            };
            juce::ignoreUnused (write ("/proc/self/setgroups", "deny"));
            if (! write ("/proc/self/uid_map", "0 " + juce::String (uid) + " 1") || ! write ("/proc/self/gid_map", "0 " + juce::String (gid) + " 1"))
                ::_exit (unavailableCode);
        }
        // Private first, so that the mount stays in this namespace.
        if (::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount ("tornelix-test", folder.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=1m,mode=0755") != 0)
            ::_exit (unavailableCode);

        // The child carries the failures of earlier rows; only its own count.
        const auto before = failures();
        body();
        std::fflush (nullptr);
        ::_exit (failures() > before ? 1 : 0);
    }

    int status = 0;
    if (::waitpid (child, &status, 0) != child)
        return Outcome::failed;
    if (WIFEXITED (status) && WEXITSTATUS (status) == unavailableCode)
        return Outcome::unavailable;
    return WIFEXITED (status) && WEXITSTATUS (status) == 0 ? Outcome::passed : Outcome::failed;
}

juce::uint32 modeOf (const juce::File& f)
{
    struct stat info = {};
    return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (juce::uint32) (info.st_mode & 07777) : 0u;
}

// The presets folder on a volume of its own (mounted on ~/Documents): each row prepares that
// volume's top folder, and the preset goes to the Trash the freedesktop rule picks there.
TEST (FileMoves, AFileOnAnotherVolumeGoesToThatVolumesTrash)
{
    enum class Trash
    {
        shared, // .Trash/$uid
        own,    // .Trash-$uid
        none    // the move fails
    };
    struct Row
    {
        const char* name;
        std::function<void (const juce::File& top, const juce::String& uid)> prepare;
        Trash trash;
    };
    const auto sharedTrash = [] (int mode) {
        return [mode] (const juce::File& top, const juce::String&) {
            ASSERT_EQ (::mkdir (top.getChildFile (".Trash").getFullPathName().toRawUTF8(), 0700), 0);
            ASSERT_EQ (::chmod (top.getChildFile (".Trash").getFullPathName().toRawUTF8(), (mode_t) mode), 0);
        };
    };
    const Row rows[] = {
        { ".Trash a sticky folder", sharedTrash (01777), Trash::shared },
        { "no .Trash", [] (const juce::File&, const juce::String&) {}, Trash::own },
        { ".Trash a folder that is not sticky", sharedTrash (0777), Trash::own },
        { ".Trash a link to a sticky folder", [sharedTrash] (const juce::File& top, const juce::String& uid) {
             ASSERT_TRUE (top.getChildFile ("elsewhere").createDirectory());
             sharedTrash (01777) (top.getChildFile ("elsewhere"), uid);
             ASSERT_EQ (::symlink ("elsewhere/.Trash", top.getChildFile (".Trash").getFullPathName().toRawUTF8()), 0);
         },
          Trash::own },
        { ".Trash a file", [] (const juce::File& top, const juce::String&) { ASSERT_TRUE (top.getChildFile (".Trash").replaceWithText ("x")); }, Trash::own },
        { ".Trash-$uid a link to another folder", [] (const juce::File& top, const juce::String& uid) {
             ASSERT_TRUE (top.getChildFile ("elsewhere").createDirectory());
             ASSERT_EQ (::symlink ("elsewhere", top.getChildFile (".Trash-" + uid).getFullPathName().toRawUTF8()), 0);
         },
          Trash::none },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Folder f;
        const auto top = f.home.folder().getChildFile ("Documents");
        ASSERT_TRUE (top.createDirectory());

        const auto outcome = onAnotherVolume (top, [&] {
            // The user's id as seen in the namespace.
            const auto uid = juce::String (static_cast<juce::uint32> (::getuid()));
            row.prepare (top, uid);
            const auto presets = f.home.presets();
            ASSERT_TRUE (presets.createDirectory());
            const auto preset = presets.getChildFile ("My Lead.kapreset");
            ASSERT_TRUE (preset.replaceWithText ("sound"));

            if (row.trash == Trash::none)
            {
                EXPECT_FALSE (ka::moveToTrash (preset));
                EXPECT_EQ (preset.loadFileAsString(), "sound");
                EXPECT_EQ (top.getChildFile ("elsewhere").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
            }
            else
            {
                ASSERT_TRUE (ka::moveToTrash (preset));
                EXPECT_FALSE (preset.exists());
                const auto trash = row.trash == Trash::shared ? ".Trash/" + uid : ".Trash-" + uid;
                EXPECT_EQ (top.getChildFile (trash + "/files/My Lead.kapreset").loadFileAsString(), "sound");

                juce::StringArray lines;
                lines.addLines (top.getChildFile (trash + "/info/My Lead.kapreset.trashinfo").loadFileAsString());
                lines.removeEmptyStrings();
                ASSERT_EQ (lines.size(), 3) << lines.joinIntoString ("\n");
                EXPECT_EQ (lines[0], "[Trash Info]");
                // Relative to the volume's top folder, percent-encoded.
                EXPECT_EQ (lines[1], "Path=Kelvane%20Audio/Tornelix/Presets/My%20Lead.kapreset");
                EXPECT_TRUE (lines[2].startsWith ("DeletionDate=")) << lines[2];

                for (const auto* sub : { "", "/files", "/info" })
                    EXPECT_EQ (modeOf (top.getChildFile (trash + sub)), 0700u) << sub;
            }

            // Nothing in the home Trash, nor in a .Trash that may not be used.
            EXPECT_FALSE (f.trash().exists());
            if (row.trash != Trash::shared && top.getChildFile (".Trash").isDirectory())
            {
                EXPECT_EQ (top.getChildFile (".Trash").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
            }
        });

        if (outcome == Outcome::unavailable)
            GTEST_SKIP() << "no private mount namespace with a tmpfs can be made here (unshare or mount refused)";
        EXPECT_EQ (outcome, Outcome::passed) << "the part on the other volume failed (its failures are above)";
    }
}
} // namespace
