// The tests' stand-in engines are shell scripts. On Windows a program starts only .exe files, so
// each script gets a copy of this launcher beside it, named as the script plus ".exe". Run under
// Wine, the launcher hands its arguments to the host's /bin/sh, which runs the script:
//   - standard input (only for a recognition, whose arguments name "stdin") is read to its end into
//     a file that the script then reads as its standard input;
//   - the script's standard output and error go to files that are copied to the launcher's own
//     when the script has ended, and its exit status becomes the launcher's (a script ended by a
//     signal makes the launcher end as a crashed Windows program does);
//   - Windows paths in the script ("C:/...") are turned into the host's paths of the same files;
//   - a launcher that is ended (as the program ends an engine it gives up on) takes its script
//     with it: the script's shell watches a file that Windows deletes when the launcher is gone.
// Wine starts host programs without giving back a process handle, so the launcher learns of the
// end through a status file the shell writes last.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using UnixName = char*(CDECL*)(LPCWSTR);
using DosName = WCHAR*(CDECL*)(LPCSTR);

UnixName unix_name = nullptr;
DosName dos_name = nullptr;

std::string to_unix(const std::wstring& path) {
  char* name = unix_name(path.c_str());
  if (!name) return {};
  std::string out(name);
  HeapFree(GetProcessHeap(), 0, name);
  return out;
}

std::wstring to_dos(const std::string& path) {
  WCHAR* name = dos_name(path.c_str());
  if (!name) return {};
  std::wstring out(name);
  HeapFree(GetProcessHeap(), 0, name);
  return out;
}

std::wstring wide(const std::string& s) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
  std::wstring out(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), out.data(), n);
  return out;
}

bool read_all(const std::wstring& path, std::string& out) {
  const HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  out.clear();
  char buf[65536];
  DWORD n = 0;
  while (ReadFile(f, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
  CloseHandle(f);
  return true;
}

bool write_all(HANDLE h, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    DWORD n = 0;
    if (!WriteFile(h, data.data() + done, DWORD(data.size() - done), &n, nullptr) || n == 0) return false;
    done += n;
  }
  return true;
}

bool write_file(const std::wstring& path, const std::string& data) {
  const HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                               CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  const bool ok = write_all(f, data);
  CloseHandle(f);
  return ok;
}

// "C:/x" and "C:\x" in the script become the host's path of drive C.
std::string host_paths(const std::string& script) {
  std::string out;
  out.reserve(script.size());
  for (size_t i = 0; i < script.size(); ++i) {
    const char c = script[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool starts = i == 0 || !(isalnum(static_cast<unsigned char>(script[i - 1])) || script[i - 1] == '_');
    if (letter && starts && i + 2 < script.size() && script[i + 1] == ':' && (script[i + 2] == '/' || script[i + 2] == '\\')) {
      std::string root = to_unix(std::wstring{wchar_t(c), L':', L'\\'});
      while (!root.empty() && root.back() == '/') root.pop_back();
      if (!root.empty()) {
        out += root;
        out += '/';
        i += 2;
        continue;
      }
    }
    out += c;
  }
  return out;
}

// One argument for a Windows command line, as CommandLineToArgvW splits it.
std::wstring quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
    } else if (c == L'"') {
      out.append(slashes * 2 + 1, L'\\');
      slashes = 0;
    } else {
      slashes = 0;
    }
    out += c;
  }
  out.append(slashes, L'\\');
  return out + L"\"";
}

// The host's side: runs the script with its standard streams on the relay files, ends it when the
// launcher is gone, writes the exit status last and clears the files the launcher will not read.
const char* kRunner =
    "exec < /dev/null > /dev/null 2>&1\n"
    "r=$1; shift\n"
    "if [ -e \"$r.in\" ]; then\n"
    "  while [ ! -e \"$r.in.done\" ] && [ -e \"$r.alive\" ]; do sleep 0.01; done\n"
    "  exec 3< \"$r.in\"\n"
    "else\n"
    "  exec 3< /dev/null\n"
    "fi\n"
    "sh \"$r.sh\" \"$@\" <&3 > \"$r.out\" 2> \"$r.err\" 3<&- &\n"
    "c=$!\n"
    "exec 3<&-\n"
    "( while [ -e \"$r.alive\" ] && kill -0 $c 2>/dev/null; do sleep 0.02; done; kill -KILL $c 2>/dev/null ) &\n"
    "wait $c\n"
    "s=$?\n"
    "rm -f \"$r.in\" \"$r.in.done\" \"$r.sh\" \"$r.run\"\n"
    "if [ -e \"$r.alive\" ]; then\n"
    "  echo $s > \"$r.status.tmp\" && mv \"$r.status.tmp\" \"$r.status\"\n"
    "else\n"
    "  rm -f \"$r.out\" \"$r.err\"\n"
    "fi\n";

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  unix_name = reinterpret_cast<UnixName>(reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")));
  dos_name = reinterpret_cast<DosName>(reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_dos_file_name")));
  if (!unix_name || !dos_name) {
    std::fputs("fake engine: its script runs through the host's shell, which needs Wine\n", stderr);
    return 127;
  }
  std::vector<wchar_t> self(32768);
  const DWORD len = GetModuleFileNameW(nullptr, self.data(), DWORD(self.size()));
  std::wstring script(self.data(), len);
  if (script.size() > 4 && _wcsicmp(script.c_str() + script.size() - 4, L".exe") == 0) script.resize(script.size() - 4);
  std::string text;
  if (!read_all(script, text)) {
    std::fputs("fake engine: no script beside the launcher\n", stderr);
    return 127;
  }

  const std::wstring base = script + L"." + std::to_wstring(GetCurrentProcessId());
  // Deleted by Windows when this process ends in any way.
  const HANDLE alive = CreateFileW((base + L".alive").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                   nullptr, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (alive == INVALID_HANDLE_VALUE || !write_file(base + L".sh", host_paths(text)) ||
      !write_file(base + L".run", kRunner)) {
    std::fputs("fake engine: cannot write beside its script\n", stderr);
    return 127;
  }
  bool reads_stdin = false;
  for (int i = 1; i < argc; ++i) reads_stdin = reads_stdin || std::wstring(argv[i]) == L"stdin";
  if (reads_stdin) write_file(base + L".in", std::string());

  // The host's shell gets host paths: the runner and the relay files' common start.
  const std::wstring sh = to_dos("/bin/sh");
  std::wstring command = L"/bin/sh " + quoted(wide(to_unix(base + L".run"))) + L" " + quoted(wide(to_unix(base)));
  for (int i = 1; i < argc; ++i) command += L" " + quoted(argv[i]);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(sh.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    std::fputs("fake engine: cannot start the host's /bin/sh\n", stderr);
    return 127;
  }
  if (pi.hProcess) CloseHandle(pi.hProcess);
  if (pi.hThread) CloseHandle(pi.hThread);

  if (reads_stdin) {
    std::string input;
    char buf[65536];
    DWORD n = 0;
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    while (ReadFile(in, buf, sizeof buf, &n, nullptr) && n > 0) input.append(buf, n);
    write_file(base + L".in", input);
    write_file(base + L".in.done", std::string());
  }

  std::string status;
  while (!read_all(base + L".status", status)) Sleep(5);
  std::string out, err;
  read_all(base + L".out", out);
  read_all(base + L".err", err);
  DeleteFileW((base + L".out").c_str());
  DeleteFileW((base + L".err").c_str());
  DeleteFileW((base + L".status").c_str());
  write_all(GetStdHandle(STD_OUTPUT_HANDLE), out);
  write_all(GetStdHandle(STD_ERROR_HANDLE), err);
  CloseHandle(alive);
  const int code = std::atoi(status.c_str());
  // 128 + N is the shell's word for "ended by signal N": a crash, as Windows reports one.
  if (code > 128) ExitProcess(0xC0000005);
  return code;
}
