#include "platform/internal/RotatingDisk.h"

#include "platform/internal/SystemText.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

// Device-mapper over md over a partition is three levels; more is a loop.
constexpr int kMaxStacking = 8;

bool Exists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

std::vector<std::string> EntriesOf(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(path.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..")
                names.emplace_back(name);
        }
        ::closedir(dir);
    }
    return names;
}

// device is the resolved sysfs folder of a block device.
std::optional<bool> RotatingAt(const std::string& device, int depth) {
    if (depth > kMaxStacking)
        return std::nullopt;
    // A mapped device's own flag need not follow what is below it: the
    // disks it is made of tell.
    const std::vector<std::string> below = EntriesOf(device + "/slaves");
    if (!below.empty()) {
        std::optional<bool> rotating;
        for (const std::string& name : below) {
            const std::optional<std::string> path = ResolvedPath(device + "/slaves/" + name);
            const std::optional<bool> one = path ? RotatingAt(*path, depth + 1) : std::nullopt;
            if (one)
                rotating = rotating.value_or(false) || *one;
        }
        return rotating;
    }
    // A partition has no queue of its own: its disk is the folder above.
    std::string disk = device;
    if (Exists(device + "/partition"))
        disk = device.substr(0, device.find_last_of('/'));
    // A virtual disk says it rotates when its host tells it nothing (virtio
    // does by default): its flag says nothing of the storage behind it, and
    // taking it at its word made cold walks four times as slow there.
    if (disk.find("/virtio") != std::string::npos || disk.find("/xen") != std::string::npos ||
        disk.find("/vbd-") != std::string::npos)
        return std::nullopt;
    const std::optional<std::string> flag = ReadTextFile(disk + "/queue/rotational");
    if (!flag || flag->empty() || (flag->front() != '0' && flag->front() != '1'))
        return std::nullopt;
    return flag->front() == '1';
}

} // namespace

std::optional<bool> IsRotatingDevice(dev_t device, const std::string& sysRoot) {
    // Major 0 is the kernel's anonymous devices: no disk behind them here.
    if (major(device) == 0)
        return std::nullopt;
    const std::optional<std::string> path = ResolvedPath(
        sysRoot + "/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device)));
    return path ? RotatingAt(*path, 0) : std::nullopt;
}

bool WalkAsRotating(dev_t device, const std::string& sysRoot) {
    if (const char* text = std::getenv("TAVRIN_DISK")) {
        const std::string_view choice = text;
        if (choice == "rotating")
            return true;
        if (choice == "solid")
            return false;
    }
    return IsRotatingDevice(device, sysRoot).value_or(false);
}
