#pragma once
// The Windows side of acting only inside the project: the folders from the root down
// to an entry's own folder are opened one by one, none through a link or junction,
// and held without sharing delete, so none of them can be renamed, removed or
// replaced by a link until the act is done. The act then names the entry by its
// full path, which can only lead through those folders.
#include <windows.h>

#include <string>
#include <vector>

namespace platform {

class HeldWay {
public:
    HeldWay(const std::string& root, const std::string& relative);
    ~HeldWay();
    HeldWay(const HeldWay&) = delete;
    HeldWay& operator=(const HeldWay&) = delete;

    bool held() const { return error_ == 0 && !outside_; }
    bool outside() const { return outside_; }  // a link or junction on the way
    DWORD error() const { return error_; }
    const std::wstring& entry() const { return entry_; }

private:
    std::vector<HANDLE> folders_;
    DWORD error_ = 0;
    bool outside_ = false;
    std::wstring entry_;
};

}  // namespace platform
