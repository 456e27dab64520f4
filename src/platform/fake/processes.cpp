#include "platform/fake/processes.h"

#include <utility>

#include "base/format.h"
#include "platform/utf16.h"

namespace platform::fake {

namespace {

std::string* regionAt(FakeProcess& p, uint64_t address, size_t count) {
  auto it = p.memory.upper_bound(address);
  if (it == p.memory.begin()) return nullptr;
  --it;
  const uint64_t offset = address - it->first;
  if (offset > it->second.size() || count > it->second.size() - offset) return nullptr;
  return &it->second;
}

void put(FakeProcess& p, uint64_t address, uint64_t v, int bytes) {
  std::string* region = regionAt(p, address, static_cast<size_t>(bytes));
  if (region == nullptr) return;
  auto it = p.memory.upper_bound(address);
  --it;
  const size_t at = static_cast<size_t>(address - it->first);
  for (int i = 0; i < bytes; ++i) (*region)[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

void putU64(FakeProcess& p, uint64_t address, uint64_t v) { put(p, address, v, 8); }
void putU16(FakeProcess& p, uint64_t address, uint16_t v) { put(p, address, v, 2); }

FakeProcess withCommandLine(std::string image, std::string_view commandLine) {
  FakeProcess p;
  p.image = std::move(image);
  p.basic.PebBaseAddress = kFakePebAddress;
  const std::u16string units = utf16FromText(commandLine);
  p.memory[kFakePebAddress] = std::string(0x28, '\0');
  p.memory[kFakeParametersAddress] = std::string(0x80, '\0');
  std::string line;
  for (char16_t u : units) {
    line += static_cast<char>(u & 0xFF);
    line += static_cast<char>(u >> 8);
  }
  p.memory[kFakeCommandLineAddress] = line;
  putU64(p, kFakePebAddress + 0x20, kFakeParametersAddress);
  putU16(p, kFakeParametersAddress + 0x70, static_cast<uint16_t>(line.size()));
  putU16(p, kFakeParametersAddress + 0x72, static_cast<uint16_t>(line.size()));
  putU64(p, kFakeParametersAddress + 0x78, kFakeCommandLineAddress);
  return p;
}

class FakeProcesses::Handle : public ProcessHandle {
 public:
  Handle(FakeProcesses& owner, uint32_t pid) : owner_(owner), pid_(pid) {}
  ~Handle() override { owner_.record(base::format("close %d", static_cast<int64_t>(pid_))); }

  base::Result<std::u16string> fullImageName(uint32_t capacity, uint32_t& needed) override {
    owner_.record(base::format("image %d %d", static_cast<int64_t>(pid_), capacity));
    needed = 0;
    std::lock_guard lock(owner_.mu_);
    FakeProcess* p = find();
    if (p == nullptr || p->imageFails) {
      return base::Error("Access is denied.", 5);
    }
    std::u16string name = utf16FromText(p->image);
    if (name.size() + 1 > capacity) {
      needed = static_cast<uint32_t>(name.size() + 1);
      return base::Error("The data area passed to a system call is too small.",
                         static_cast<int>(kErrorInsufficientBuffer));
    }
    return name;
  }

  uint32_t packageFamilyName(uint32_t& length, std::u16string& buffer) override {
    owner_.record(base::format("package %d %d", static_cast<int64_t>(pid_), length));
    std::lock_guard lock(owner_.mu_);
    FakeProcess* p = find();
    if (p == nullptr) return 87;
    const std::u16string family = utf16FromText(p->packageFamily);
    const uint32_t need = static_cast<uint32_t>(family.size() + 1);
    if (length == 0) {
      if (p->packageFirstResult) {
        length = p->packageFirstLength.value_or(need);
        return *p->packageFirstResult;
      }
      if (family.empty()) return kAppModelErrorNoPackage;
      length = need;
      return kErrorInsufficientBuffer;
    }
    if (p->packageSecondResult) return *p->packageSecondResult;
    if (length < need) {
      length = need;
      return kErrorInsufficientBuffer;
    }
    buffer.assign(length, u'\0');
    buffer.replace(0, family.size(), family);
    length = need;
    return kResultSuccess;
  }

  uint32_t basicInformation(ProcessBasicInformation& out) override {
    owner_.record(base::format("basic %d", static_cast<int64_t>(pid_)));
    std::lock_guard lock(owner_.mu_);
    FakeProcess* p = find();
    if (p == nullptr) return 0xC0000008;
    out = p->basic;
    return p->basicStatus;
  }

  base::Result<std::string> readMemory(uint64_t address, size_t count) override {
    owner_.record(base::format("read %d 0x%x %d", static_cast<int64_t>(pid_), address, count));
    std::lock_guard lock(owner_.mu_);
    FakeProcess* p = find();
    std::string* region = p == nullptr ? nullptr : regionAt(*p, address, count);
    if (region == nullptr) {
      return base::Error(
          "Only part of a ReadProcessMemory or WriteProcessMemory request was completed.", 299);
    }
    auto it = p->memory.upper_bound(address);
    --it;
    return region->substr(static_cast<size_t>(address - it->first), count);
  }

 private:
  FakeProcess* find() {
    auto it = owner_.table_.find(pid_);
    return it == owner_.table_.end() ? nullptr : &it->second;
  }
  FakeProcesses& owner_;
  uint32_t pid_;
};

void FakeProcesses::add(uint32_t pid, FakeProcess p) {
  std::lock_guard lock(mu_);
  table_[pid] = std::move(p);
}

void FakeProcesses::remove(uint32_t pid) {
  std::lock_guard lock(mu_);
  table_.erase(pid);
}

base::Result<std::unique_ptr<ProcessHandle>> FakeProcesses::open(uint32_t pid, uint32_t access) {
  record(base::format("open %d 0x%x", static_cast<int64_t>(pid), access));
  {
    std::lock_guard lock(mu_);
    auto it = table_.find(pid);
    if (it == table_.end()) return base::Error("The parameter is incorrect.", 87);
    if (it->second.deniedAccess.count(access) != 0) return base::Error("Access is denied.", 5);
  }
  return std::unique_ptr<ProcessHandle>(std::make_unique<Handle>(*this, pid));
}

std::vector<std::string> FakeProcesses::calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

void FakeProcesses::clearCalls() {
  std::lock_guard lock(mu_);
  calls_.clear();
}

void FakeProcesses::record(std::string call) {
  std::lock_guard lock(mu_);
  calls_.push_back(std::move(call));
}

}  // namespace platform::fake
