#include "FileMoves.h"

#include <filesystem>

#if JUCE_LINUX || JUCE_BSD
 #include <cerrno>
 #include <cstdio>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace ka
{
namespace
{
constexpr int maxTrashNames = 1000; // "name", "name.2", ... "name.1000"

// The info file's Path: the path with every byte outside the unreserved characters and "/"
// percent-encoded, as the freedesktop Trash format asks.
juce::String escapedPath (const juce::String& path)
{
    juce::String out;
    const auto utf8 = path.toStdString();
    for (auto byte : utf8)
    {
        const auto c = (unsigned char) byte;
        if (c < 0x80 && juce::CharacterFunctions::isLetterOrDigit ((char) c))
            out += juce::String::charToString ((juce::juce_wchar) c);
        else if (juce::CharPointer_ASCII ("-._~/").indexOf ((juce::juce_wchar) c) >= 0)
            out += juce::String::charToString ((juce::juce_wchar) c);
        else
            out += "%" + juce::String::toHexString ((int) c).paddedLeft ('0', 2).toUpperCase();
    }
    return out;
}

juce::String trashInfo (const juce::String& originalPath)
{
    return "[Trash Info]\nPath=" + escapedPath (originalPath) + "\nDeletionDate="
           + juce::Time::getCurrentTime().formatted ("%Y-%m-%dT%H:%M:%S") + "\n";
}

// The Trash's folders are private to the user.
bool makePrivateFolder (const juce::File& folder)
{
    if (folder.isDirectory())
        return true;
    if (! folder.getParentDirectory().createDirectory())
        return false;
   #if JUCE_LINUX || JUCE_BSD
    return ::mkdir (folder.getFullPathName().toRawUTF8(), 0700) == 0 || folder.isDirectory();
   #else
    return folder.createDirectory().wasOk();
   #endif
}

bool writeInto (const juce::File& file, const juce::String& text)
{
    juce::FileOutputStream out (file);
    if (out.failedToOpen() || ! out.writeText (text, false, false, "\n"))
        return false;
    out.flush();
    return out.getStatus().wasOk();
}
} // namespace

bool createNewFile (const juce::File& file)
{
   #if JUCE_LINUX || JUCE_BSD
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ::close (fd);
    return true;
   #else
    return ! file.exists() && file.create().wasOk();
   #endif
}

bool moveWithoutReplacing (const juce::File& file, const juce::File& target)
{
   #if JUCE_LINUX || JUCE_BSD
    const auto from = file.getFullPathName().toStdString();
    const auto to = target.getFullPathName().toStdString();
   #if JUCE_LINUX
    if (::renameat2 (AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
   #endif
    // A file system without a no-replace rename: a hard link refuses an existing target just as well.
    if (::link (from.c_str(), to.c_str()) != 0)
        return false;
    if (::unlink (from.c_str()) == 0)
        return true;
    ::unlink (to.c_str());
    return false;
   #else
    return ! target.exists() && file.moveFileTo (target);
   #endif
}

juce::Result writeXmlFile (const juce::XmlElement& xml, const juce::File& file, const juce::Result& cantWrite)
{
    namespace fs = std::filesystem;
    auto path = fs::path (file.getFullPathName().toStdString());
    std::error_code error;

    // A link is written through: renaming the temporary file over the link itself would leave a
    // regular file in its place and the linked file never updated again.
    if (fs::is_symlink (fs::symlink_status (path, error)))
    {
        path = fs::canonical (path, error);
        // Writing anyway would replace the link, which is all that says where the file belongs.
        if (error == std::errc::no_such_file_or_directory)
            return juce::Result::fail (file.getFullPathName() + " is a link to a file that doesn't exist, so it can't be written.");
        if (error == std::errc::too_many_symbolic_link_levels)
            return juce::Result::fail (file.getFullPathName() + " is a link that leads back to itself, so it can't be written.");
        if (error)
            return cantWrite;
    }

    // Only a regular file is replaced: JUCE deletes a folder in the way, and a pipe or a device is
    // not a file of ours.
    const auto status = fs::status (path, error);
    if (fs::exists (status) && ! fs::is_regular_file (status))
        return cantWrite;

    return xml.writeTo (juce::File (juce::String::fromUTF8 (path.c_str()))) ? juce::Result::ok() : cantWrite;
}

juce::File trashFolder()
{
    const auto xdg = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    const auto data = juce::File::isAbsolutePath (xdg)
                          ? juce::File (xdg)
                          : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");
    return data.getChildFile ("Trash");
}

namespace
{
// The Trash a file goes to, and the path of the file that its info file records.
struct TrashPlace
{
    juce::File folder;
    juce::String originalPath;
};

#if JUCE_LINUX || JUCE_BSD
// The volume of the nearest existing folder at or above `file`: a Trash not made yet is made there.
bool volumeOf (juce::File file, dev_t& volume)
{
    for (;; file = file.getParentDirectory())
    {
        struct stat info = {};
        if (::stat (file.getFullPathName().toRawUTF8(), &info) == 0)
        {
            volume = info.st_dev;
            return true;
        }
        if (file.isRoot())
            return false;
    }
}

// A user's Trash on a shared volume, made when missing. Anyone who can write to the volume could
// have put a link or a folder of their own there, so it must be a folder (not a link) of this user.
bool makeOwnTrash (const juce::File& folder)
{
    struct stat info = {};
    return makePrivateFolder (folder) && ::lstat (folder.getFullPathName().toRawUTF8(), &info) == 0
           && S_ISDIR (info.st_mode) && info.st_uid == ::getuid();
}

// The Trash for a file in `folder` (a real path) on a volume other than the home Trash's, as the
// freedesktop rule has it: in the volume's top folder (its mount point), the administrator's
// ".Trash/$uid" when ".Trash" is a sticky folder and not a link, else the user's ".Trash-$uid". A
// rename can't cross volumes, so a file can only go to the Trash of its own. Its info files record
// paths relative to that top folder.
bool volumeTrash (const juce::File& folder, dev_t volume, const juce::String& fileName, TrashPlace& place)
{
    // Up while the parent is on the same volume: the last such folder is the mount point.
    auto top = folder;
    for (auto up = top.getParentDirectory(); up != top; up = top.getParentDirectory())
    {
        struct stat info = {};
        if (::stat (up.getFullPathName().toRawUTF8(), &info) != 0 || info.st_dev != volume)
            break;
        top = up;
    }

    const auto uid = juce::String (static_cast<juce::uint32> (::getuid()));
    const auto shared = top.getChildFile (".Trash");
    struct stat info = {};
    // lstat: a link named .Trash is not followed, whatever it leads to.
    const bool sharedIsSticky = ::lstat (shared.getFullPathName().toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode)
                                && (info.st_mode & S_ISVTX) != 0;

    if (sharedIsSticky && makeOwnTrash (shared.getChildFile (uid)))
        place.folder = shared.getChildFile (uid);
    else if (makeOwnTrash (top.getChildFile (".Trash-" + uid)))
        place.folder = top.getChildFile (".Trash-" + uid);
    else
        return false;

    place.originalPath = folder.getChildFile (fileName).getRelativePathFrom (top);
    return true;
}
#endif

// The home Trash for a file on its volume, else the Trash of the file's own volume; made when
// missing.
bool trashFor (const juce::File& file, TrashPlace& place)
{
    place = { trashFolder(), file.getFullPathName() };
#if JUCE_LINUX || JUCE_BSD
    // The real folder: a path through links would lead the search for the mount point astray.
    std::error_code error;
    const auto real = std::filesystem::canonical (file.getParentDirectory().getFullPathName().toStdString(), error);
    const auto folder = juce::File (juce::String::fromUTF8 (real.c_str()));
    dev_t here = 0, home = 0;
    if (error || ! volumeOf (folder, here) || ! volumeOf (place.folder, home))
        return false;
    if (here != home)
        return volumeTrash (folder, here, file.getFileName(), place);
#endif
    return makePrivateFolder (place.folder);
}
} // namespace

bool moveToTrash (const juce::File& file)
{
    if (! file.existsAsFile())
        return false;

    TrashPlace trash;
    if (! trashFor (file, trash))
        return false;
    const auto files = trash.folder.getChildFile ("files");
    const auto info = trash.folder.getChildFile ("info");
    if (! makePrivateFolder (files) || ! makePrivateFolder (info))
        return false;

    const auto text = trashInfo (trash.originalPath);
    for (int n = 1; n <= maxTrashNames; ++n)
    {
        const auto name = n == 1 ? file.getFileName()
                                 : file.getFileNameWithoutExtension() + "." + juce::String (n) + file.getFileExtension();
        const auto target = files.getChildFile (name);
        const auto infoFile = info.getChildFile (name + ".trashinfo");

        // The info file is made first and exclusively: it reserves the name against another
        // program trashing a file of the same name at the same moment.
        if (target.exists() || ! createNewFile (infoFile))
        {
            if (infoFile.exists() || target.exists())
                continue;
            return false;
        }

        if (writeInto (infoFile, text) && moveWithoutReplacing (file, target))
            return true;

        infoFile.deleteFile();
        if (! target.exists())
            return false; // not a clash: the file can't be moved (another volume, no permission)
    }
    return false;
}
} // namespace ka
