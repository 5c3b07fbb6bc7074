/*
 * Answers a preset listing's questions about one folder: its state, its .xml files, a file's
 * document and whether anything was reported for it. The system object maps these to the
 * platform's own calls, with separate branches for Windows, for POSIX systems and for Linux's
 * inotify. On Linux all watches share one inotify queue behind a lock; whichever watch asks first
 * drains it and adds each report to the counter of the folder it belongs to. A watch then compares
 * that counter with the value it saw last. Elsewhere no watch is made, and a caller has to list
 * the folder to find changes.
 */
#include "presets/PresetFolderAccess.h"

#include "presets/UserPresetFileReader.h"

#include <chrono>
#include <cstring>
#include <map>
#include <mutex>

#if ! JUCE_WINDOWS
 #include <dirent.h>
 #include <fcntl.h>
 #include <sys/stat.h>
#endif

#if JUCE_LINUX
 #include <sys/inotify.h>
 #include <unistd.h>
#endif

namespace ovrex
{

bool PresetFolderAccess::FolderState::operator== (const FolderState& other) const noexcept
{
    return isFolder == other.isFolder && device == other.device && inode == other.inode
        && modifiedNs == other.modifiedNs && changedNs == other.changedNs;
}

namespace
{
   #if ! JUCE_WINDOWS
    // The "*.xml" match of the directory iterator, ignoring case.
    bool hasXmlExtension (const char* name) noexcept
    {
        constexpr char extension[] = ".xml";
        const auto length = std::strlen (name);
        const auto lower = [] (char c) { return c >= 'A' && c <= 'Z' ? static_cast<char> (c - 'A' + 'a') : c; };

        // Keeps the index below from going under zero; a name of just ".xml" has length 4 and
        // still matches.
        if (length < 4)
            return false;

        for (size_t i = 0; i < 4; ++i)
            if (lower (name[length - 4 + i]) != extension[i])
                return false;

        return true;
    }

    juce::int64 nanosecondsOf (const timespec& time) noexcept
    {
        // 2 s and 5 ns become 2000000005, so the part below the second survives as the remainder
        // of a division by 1000000000.
        return static_cast<juce::int64> (time.tv_sec) * 1000000000 + static_cast<juce::int64> (time.tv_nsec);
    }

    bool isLinkEntry (int folder, const dirent& entry) noexcept
    {
        // The directory entry usually carries its type, which spares a system call; some file
        // systems leave it unknown, and then the entry itself is examined.
        if (entry.d_type != DT_UNKNOWN)
            return entry.d_type == DT_LNK;

        struct stat info {};
        // Without AT_SYMLINK_NOFOLLOW the call would describe the link's target, and a link would
        // never be recognised.
        return fstatat (folder, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK (info.st_mode);
    }
   #endif

   #if JUCE_LINUX
    // One inotify instance for the whole process and one watch per folder,
    // whichever preset managers ask for it: a host may run many Ovrex
    // instances, and a user has few inotify instances (128 by default) for
    // all programs. Each watch counts what was reported for its folder;
    // pending reports are read whenever a handle asks.
    class FolderNotifications
    {
    public:
        static std::shared_ptr<FolderNotifications> shared()
        {
            // The static holds one reference and every InotifyWatch another, so the descriptor is
            // closed only after the last watch has released its folder, whichever goes first at
            // exit.
            static const auto instance = std::make_shared<FolderNotifications>();
            return instance;
        }

        ~FolderNotifications()
        {
            if (descriptor >= 0)
                close (descriptor);
        }

        // A watch descriptor, or -1.
        int add (const juce::File& folder)
        {
            const std::lock_guard<std::mutex> guard (lock);

            // Opened on first use. After a failure the descriptor stays negative, so the next call
            // tries again. Without IN_NONBLOCK the read loop in readPending would wait for the
            // next event instead of ending.
            if (descriptor < 0)
                descriptor = inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);

            if (descriptor < 0)
                return -1;

            // IN_ONLYDIR makes the call fail for a path that is not a folder.
            constexpr auto events = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE
                                  | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
            const int watch = inotify_add_watch (descriptor, folder.getFullPathName().toRawUTF8(), events);

            if (watch >= 0)
            {
                // The same folder gives the same descriptor to every caller.
                auto& watched = folders[watch];
                ++watched.users;
                watched.removed = false;
            }

            return watch;
        }

        void release (int watch)
        {
            const std::lock_guard<std::mutex> guard (lock);
            const auto found = folders.find (watch);

            // The count goes down inside the condition: with two users the first release stops
            // here, and the second goes on to drop the watch.
            if (found == folders.end() || --found->second.users > 0)
                return;

            // Once IN_IGNORED was read the kernel has dropped the watch itself, so there is
            // nothing left to remove.
            if (! found->second.removed)
                inotify_rm_watch (descriptor, watch);

            folders.erase (found);
        }

        // How many reports the folder has had.
        juce::uint64 reportsFor (int watch)
        {
            const std::lock_guard<std::mutex> guard (lock);
            // This drains the queue for all folders, not just this one; the others' reports are
            // kept in their counters until their watches ask.
            readPending();
            const auto found = folders.find (watch);
            return found != folders.end() ? found->second.reports : 0;
        }

    private:
        struct Watched
        {
            int users = 0;
            juce::uint64 reports = 0;
            bool removed = false; // the folder went, and its watch with it
        };

        void readPending()
        {
            // The buffer takes many events per read, and is far larger than one event with the
            // longest file name, which a smaller buffer could fail to read at all.
            alignas (inotify_event) char buffer[16384];

            for (;;)
            {
                const auto length = read (descriptor, buffer, sizeof (buffer));

                // An empty non-blocking queue gives -1, which is how the loop normally ends.
                if (length <= 0)
                    return;

                for (ssize_t offset = 0; offset < length;)
                {
                    inotify_event event;
                    std::memcpy (&event, buffer + offset, sizeof (event));
                    // An event is a fixed header followed by len bytes of name. The name is
                    // skipped: a 16 byte header with len 16 moves the offset by 32.
                    offset += static_cast<ssize_t> (sizeof (inotify_event) + event.len);

                    if ((event.mask & IN_Q_OVERFLOW) != 0)
                    {
                        // Reports were lost: any folder may have changed.
                        for (auto& folder : folders)
                            ++folder.second.reports;
                    }
                    else if (const auto found = folders.find (event.wd); found != folders.end())
                    {
                        ++found->second.reports;
                        found->second.removed = found->second.removed || (event.mask & IN_IGNORED) != 0;
                    }
                }
            }
        }

        std::mutex lock;
        int descriptor = -1;
        std::map<int, Watched> folders; // by watch descriptor
    };

    class InotifyWatch : public PresetFolderAccess::Watch
    {
    public:
        // The members are initialised in their declared order, and seen needs the other two. It
        // starts at the present count, so reports made for an earlier user of the same folder do
        // not count as changes.
        InotifyWatch (std::shared_ptr<FolderNotifications> source, int watchDescriptor)
            : notifications (std::move (source)), watch (watchDescriptor), seen (notifications->reportsFor (watch))
        {
        }

        ~InotifyWatch() override { notifications->release (watch); }

        bool changed() override
        {
            const auto reports = notifications->reportsFor (watch);
            const bool any = reports != seen;
            // Remembering the count makes each report answer true once per watch, however many
            // events it stands for.
            seen = reports;
            return any;
        }

    private:
        std::shared_ptr<FolderNotifications> notifications;
        int watch;
        juce::uint64 seen;
    };
   #endif

    class SystemPresetFolderAccess : public PresetFolderAccess
    {
    public:
        juce::int64 nowNs() override
        {
            const auto now = std::chrono::system_clock::now().time_since_epoch();
            return std::chrono::duration_cast<std::chrono::nanoseconds> (now).count();
        }

        FolderState stateOf (const juce::File& folder) override
        {
            FolderState folderState;
           #if JUCE_WINDOWS
            folderState.isFolder = folder.isDirectory();
            // Windows times come in milliseconds here: 1500 ms becomes 1500000000 ns. There is no
            // separate change time, so both fields hold the same value.
            folderState.modifiedNs = folder.getLastModificationTime().toMilliseconds() * 1000000;
            folderState.changedNs = folderState.modifiedNs;
           #else
            struct stat info {};

            // A failed stat or a path that is no folder leaves the default state, with isFolder
            // false.
            if (stat (folder.getFullPathName().toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode))
            {
                folderState.isFolder = true;
                folderState.device = static_cast<juce::uint64> (info.st_dev);
                folderState.inode = static_cast<juce::uint64> (info.st_ino);
                folderState.modifiedNs = nanosecondsOf (info.st_mtim);
                folderState.changedNs = nanosecondsOf (info.st_ctim);
            }
           #endif
            return folderState;
        }

        // The browser lists the folder often; on POSIX systems each entry is
        // looked up relative to the open folder and no string is built for
        // it, which is most of the cost.
        void list (const juce::File& folder, const EntryCallback& callback) override
        {
           #if JUCE_WINDOWS
            // The older iterator can leave out the write-access check that the
            // ranged one makes for every entry.
            JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
            JUCE_BEGIN_IGNORE_WARNINGS_MSVC (4996)
            juce::DirectoryIterator iterator (folder, false, "*.xml", juce::File::findFiles);
            JUCE_END_IGNORE_WARNINGS_MSVC
            JUCE_END_IGNORE_WARNINGS_GCC_LIKE

            juce::int64 size = 0;
            juce::Time modified;

            while (iterator.next (nullptr, nullptr, &size, &modified, nullptr, nullptr))
                callback ({ iterator.getFile().getFileName().toRawUTF8(), size, modified.toMilliseconds(), false });
           #else
            // The smart pointer closes the folder on every way out, also when the callback throws.
            const std::unique_ptr<DIR, int (*) (DIR*)> dir (opendir (folder.getFullPathName().toRawUTF8()), closedir);

            if (dir == nullptr)
                return;

            while (const auto* entry = readdir (dir.get()))
            {
                if (! hasXmlExtension (entry->d_name))
                    continue;

                struct stat info {};
                // Flags of 0 follow links, so a link is described by its target. A link without a
                // target is not found, but is still reported, with size and time 0.
                const bool found = fstatat (dirfd (dir.get()), entry->d_name, &info, 0) == 0;

                if (found && S_ISDIR (info.st_mode))
                    continue;

                callback ({ entry->d_name, found ? static_cast<juce::int64> (info.st_size) : 0,
                            found ? static_cast<juce::int64> (info.st_mtime) * 1000 : 0,
                            isLinkEntry (dirfd (dir.get()), *entry) });
            }
           #endif
        }

        std::unique_ptr<juce::XmlElement> read (const juce::File& file) override
        {
            return UserPresetFileReader::readPreset (file);
        }

        std::unique_ptr<Watch> watch (const juce::File& folder) override
        {
           #if JUCE_LINUX
            auto notifications = FolderNotifications::shared();
            const int descriptor = notifications->add (folder);

            if (descriptor >= 0)
                return std::make_unique<InotifyWatch> (std::move (notifications), descriptor);
           #else
            juce::ignoreUnused (folder);
           #endif
            // Without a watch the caller cannot tell that nothing happened, and has to assume a
            // change each time.
            return nullptr;
        }
    };
} // namespace

PresetFolderAccess& PresetFolderAccess::system()
{
    static SystemPresetFolderAccess access;
    return access;
}

} // namespace ovrex
