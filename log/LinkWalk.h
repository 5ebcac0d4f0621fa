#pragma once

#include <sys/stat.h>

#include <string>

// A path followed through its symbolic links the way the kernel does, applying to every link
// the rule by which the kernel protects shared folders (fs.protected_symlinks), but to every
// folder other users may write, sticky or not, and whether or not the kernel's protection is
// on: a link is followed only when the one following it owns it, when the folder's owner owns
// it, or when nobody but the folder's owner may write the folder. Otherwise anyone who can
// write a shared folder could plant a link there, under a name the writer will use, to a file
// of the writer's, and have the writer cut or fill it.
struct LinkWalk
{
    // Follows path (absolute) to its end.
    explicit LinkWalk(const std::string& path);

    // Why the path is not followed: the link that breaks the rule; empty when none does.
    std::string refusal;
    // The path with every link that could be followed replaced by what it leads to.
    std::string resolved;
    // Whether something stands at resolved; what it is (lstat) when it does.
    bool exists = false;
    struct stat status = {};
};
