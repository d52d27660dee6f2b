#include "platform/internal/RotatingDisk.h"

#include "TempTree.h"

#include <gtest/gtest.h>

#include <sys/sysmacros.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

void WriteText(const std::string& path, const char* text) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr) << path;
    std::fputs(text, file);
    std::fclose(file);
}

// A sysfs laid out as the kernel's: /dev/block/MAJ:MIN links to the device's
// folder, a partition's folder lies in its disk's, a mapped device lists
// what it is made of under slaves/.
void BuildFakeSysfs(CTempTree& sys) {
    sys.Folder("dev");
    sys.Folder("dev/block");
    sys.Folder("devices");
    const auto disk = [&](const std::string& name, const char* rotational) {
        sys.Folder("devices/" + name);
        sys.Folder("devices/" + name + "/queue");
        if (rotational)
            WriteText(sys.Path("devices/" + name + "/queue/rotational"), rotational);
    };
    const auto partition = [&](const std::string& diskName, const std::string& name) {
        sys.Folder("devices/" + diskName + "/" + name);
        WriteText(sys.Path("devices/" + diskName + "/" + name + "/partition"), "1\n");
    };
    disk("sda", "1\n"); // a rotating disk
    partition("sda", "sda1");
    partition("sda", "sda2");
    disk("nvme0n1", "0\n"); // a solid one
    partition("nvme0n1", "nvme0n1p1");
    disk("nvme1n1", "0\n");
    disk("sdz", nullptr); // says nothing
    // A virtual disk calls itself rotating whatever the storage behind it.
    sys.Folder("devices/virtio1");
    disk("virtio1/vda", "1\n");
    partition("virtio1/vda", "vda1");
    // Mapped devices report themselves as not rotating, whatever is below.
    disk("dm-0", "0\n"); // over a partition of the rotating disk
    sys.Folder("devices/dm-0/slaves");
    sys.Link("devices/dm-0/slaves/sda2", "../../sda/sda2");
    disk("dm-1", "0\n"); // over two solid disks
    sys.Folder("devices/dm-1/slaves");
    sys.Link("devices/dm-1/slaves/nvme0n1p1", "../../nvme0n1/nvme0n1p1");
    sys.Link("devices/dm-1/slaves/nvme1n1", "../../nvme1n1");
    disk("dm-2", "0\n"); // over dm-0 and a solid disk: one rotating part is enough
    sys.Folder("devices/dm-2/slaves");
    sys.Link("devices/dm-2/slaves/dm-0", "../../dm-0");
    sys.Link("devices/dm-2/slaves/nvme1n1", "../../nvme1n1");
    const auto number = [&](const char* numbers, const std::string& device) {
        sys.Link(std::string("dev/block/") + numbers, "../../devices/" + device);
    };
    number("8:0", "sda");
    number("8:1", "sda/sda1");
    number("259:0", "nvme0n1");
    number("259:1", "nvme0n1/nvme0n1p1");
    number("8:208", "sdz");
    number("254:1", "virtio1/vda/vda1");
    number("253:0", "dm-0");
    number("253:1", "dm-1");
    number("253:2", "dm-2");
}

struct SDiskCase {
    const char* name;
    unsigned major;
    unsigned minor;
    std::optional<bool> rotating;
};

const SDiskCase kDiskCases[] = {
    {"a rotating disk", 8, 0, true},
    {"a partition of it, through its disk", 8, 1, true},
    {"a solid disk", 259, 0, false},
    {"a partition of it", 259, 1, false},
    {"mapped over a rotating partition", 253, 0, true},
    {"mapped over solid disks", 253, 1, false},
    {"mapped over a mapped rotating one and a solid one", 253, 2, true},
    {"a disk that says nothing", 8, 208, std::nullopt},
    {"a partition of a virtual disk", 254, 1, std::nullopt},
    {"a device sysfs does not know", 8, 16, std::nullopt},
    {"an anonymous device", 0, 42, std::nullopt},
};

TEST(RotatingDiskTest, FollowsPartitionsAndMappedDevicesToTheirDisks) {
    CTempTree sys;
    BuildFakeSysfs(sys);
    for (const SDiskCase& c : kDiskCases)
        EXPECT_EQ(IsRotatingDevice(makedev(c.major, c.minor), sys.Root()), c.rotating) << c.name;
}

TEST(RotatingDiskTest, TheEnvironmentOverridesWhatTheDiskSays) {
    CTempTree sys;
    BuildFakeSysfs(sys);
    const char* before = std::getenv("TAVRIN_DISK");
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    struct SChoice {
        const char* value; // null: unset
        bool onRotating;
        bool onSolid;
        bool onUnknown;
    };
    const SChoice choices[] = {
        {nullptr, true, false, false},
        {"rotating", true, true, true},
        {"solid", false, false, false},
        {"sideways", true, false, false}, // not a choice: the disk decides
    };
    for (const SChoice& choice : choices) {
        if (choice.value)
            ::setenv("TAVRIN_DISK", choice.value, 1);
        else
            ::unsetenv("TAVRIN_DISK");
        const char* label = choice.value ? choice.value : "unset";
        EXPECT_EQ(WalkAsRotating(makedev(8, 1), sys.Root()), choice.onRotating) << label;
        EXPECT_EQ(WalkAsRotating(makedev(259, 1), sys.Root()), choice.onSolid) << label;
        EXPECT_EQ(WalkAsRotating(makedev(8, 208), sys.Root()), choice.onUnknown) << label;
    }
    if (saved)
        ::setenv("TAVRIN_DISK", saved->c_str(), 1);
    else
        ::unsetenv("TAVRIN_DISK");
}

} // namespace
