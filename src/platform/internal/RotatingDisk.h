#pragma once

// Whether a walk reads a rotating disk, where many requests in flight make
// it seek back and forth rather than go faster. Internal to the platform
// layer.

#include <sys/types.h>

#include <optional>
#include <string>

// Whether the block device numbered device lies on a rotating disk, as the
// sysfs mounted at sysRoot tells (queue/rotational): a partition is followed
// to its disk, a device-mapper or md device to the devices it is made of
// (rotating when any of them is). nullopt when sysfs does not say, as for a
// filesystem on no block device of its own (a network one, tmpfs, btrfs's
// anonymous devices), or for a virtual disk (virtio, Xen), whose flag is
// the hypervisor's default rather than the storage's.
std::optional<bool> IsRotatingDevice(dev_t device, const std::string& sysRoot = "/sys");

// Whether the walk of a filesystem on device goes on one thread while it
// reads the disk: TAVRIN_DISK=rotating or TAVRIN_DISK=solid says so, else
// IsRotatingDevice does (no when it cannot tell).
bool WalkAsRotating(dev_t device, const std::string& sysRoot = "/sys");
