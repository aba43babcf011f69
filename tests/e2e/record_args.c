/* A small console program for the end-to-end scripts, started by self-extracting files
 * as their Setup or Presetup program.
 *   record_args [ARGS...]        appends one record of its run to the file named by the
 *                                environment variable RECORD_FILE (default record.txt in
 *                                the working folder): working folder, its own file,
 *                                command line, args,
 *                                whether the file named by RECORD_PROBE exists, and whether
 *                                the window titled RECORD_WINDOW is visible, hidden or
 *                                absent; waits RECORD_SLEEP milliseconds first when set.
 *                                With --exit N first, it then exits with N (a Setup
 *                                whose own exit code the module passes on).
 *   record_args --read-link LNK  prints the fields of a shell link (target, arguments,
 *                                working folder, description, icon); exit 1 if unreadable.
 *   record_args --folder CSIDL   prints the path of a shell special folder.
 *   record_args --window-text TITLE ID   prints the text of the control ID of the window
 *                                titled TITLE (another process's: its thread must be
 *                                handling messages, as under a prompt); exit 1 if none. */
#define COBJMACROS
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int readLink(const char* name) {
  WCHAR wide[MAX_PATH];
  char text[4096];
  IShellLinkA* link = NULL;
  IPersistFile* file = NULL;
  int icon = 0;
  int result = 1;
  if (MultiByteToWideChar(CP_ACP, 0, name, -1, wide, MAX_PATH) == 0) return 1;
  CoInitialize(NULL);
  if (SUCCEEDED(CoCreateInstance(&CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, &IID_IShellLinkA,
                                 (void**)&link))) {
    if (SUCCEEDED(IShellLinkA_QueryInterface(link, &IID_IPersistFile, (void**)&file))) {
      if (SUCCEEDED(IPersistFile_Load(file, wide, STGM_READ))) {
        text[0] = 0;
        IShellLinkA_GetPath(link, text, MAX_PATH, NULL, SLGP_RAWPATH);
        printf("target=%s\n", text);
        text[0] = 0;
        IShellLinkA_GetArguments(link, text, sizeof text);
        printf("arguments=%s\n", text);
        text[0] = 0;
        IShellLinkA_GetWorkingDirectory(link, text, MAX_PATH);
        printf("workdir=%s\n", text);
        text[0] = 0;
        IShellLinkA_GetDescription(link, text, MAX_PATH);
        printf("description=%s\n", text);
        text[0] = 0;
        IShellLinkA_GetIconLocation(link, text, MAX_PATH, &icon);
        printf("icon=%s,%d\n", text, icon);
        result = 0;
      }
      IPersistFile_Release(file);
    }
    IShellLinkA_Release(link);
  }
  CoUninitialize();
  return result;
}

static int printFolder(int csidl) {
  char path[MAX_PATH];
  if (FAILED(SHGetFolderPathA(NULL, csidl, NULL, 0, path))) return 1;
  printf("%s\n", path);
  return 0;
}

static int printWindowText(const char* title, int id) {
  static char text[65536];
  HWND window = FindWindowA(NULL, title);
  HWND control = window != NULL ? GetDlgItem(window, id) : NULL;
  DWORD_PTR got = 0;
  if (control == NULL || !SendMessageTimeoutA(control, WM_GETTEXT, sizeof text, (LPARAM)text,
                                              SMTO_ABORTIFHUNG, 10000, &got))
    return 1;
  printf("%s\n", text);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "--read-link") == 0) return readLink(argv[2]);
  if (argc == 3 && strcmp(argv[1], "--folder") == 0) return printFolder(atoi(argv[2]));
  if (argc == 4 && strcmp(argv[1], "--window-text") == 0)
    return printWindowText(argv[2], atoi(argv[3]));

  const char* wait = getenv("RECORD_SLEEP");
  if (wait != NULL) Sleep((DWORD)atoi(wait));
  const char* name = getenv("RECORD_FILE");
  FILE* out = fopen(name != NULL && name[0] != 0 ? name : "record.txt", "a");
  if (out == NULL) return 2;
  char folder[MAX_PATH];
  folder[0] = 0;
  GetCurrentDirectoryA(MAX_PATH, folder);
  char program[MAX_PATH];
  program[0] = 0;
  GetModuleFileNameA(NULL, program, MAX_PATH);
  fprintf(out, "run\ncwd=%s\nprogram=%s\ncmdline=%s\nargc=%d\n", folder, program,
          GetCommandLineA(), argc - 1);
  for (int i = 1; i < argc; ++i) fprintf(out, "arg%d=%s\n", i, argv[i]);
  const char* probe = getenv("RECORD_PROBE");
  if (probe != NULL)
    fprintf(out, "probe=%s\n", GetFileAttributesA(probe) != INVALID_FILE_ATTRIBUTES ? "yes" : "no");
  const char* title = getenv("RECORD_WINDOW");
  if (title != NULL) {
    HWND window = FindWindowA(NULL, title);
    fprintf(out, "window=%s\n", window == NULL ? "none" : IsWindowVisible(window) ? "visible" : "hidden");
  }
  fprintf(out, "end\n");
  fclose(out);
  return argc >= 3 && strcmp(argv[1], "--exit") == 0 ? atoi(argv[2]) : 0;
}
