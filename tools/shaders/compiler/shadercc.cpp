// shadercc: the compiler tool of the shader build, a Windows program run under wine64 (Wine's
// d3dcompiler_47.dll is the compiler). build_shaders.py writes the jobs, one per line:
//
//   compile <profile> <lower> <source> <output> [NAME=VALUE ...]   HLSL through D3DCompile
//   assemble - <lower> <source> <output>                           assembly through D3DAssemble
//
// <lower> 1 turns the writes of SV_Target1 into discards (tools/lib/DxbcWriter.h). D3DCompile and
// D3DAssemble are looked up by name in d3dcompiler_47.dll. Every job runs; a failed one is reported
// with the compiler's messages and the tool ends with 1.
//
//   shadercc <job file>
#include <windows.h>
#include <d3dcompiler.h>

#include "DxbcWriter.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

typedef HRESULT(WINAPI *CompileFn)(const void *, SIZE_T, const char *, const D3D_SHADER_MACRO *, ID3DInclude *,
                                   const char *, const char *, UINT, UINT, ID3DBlob **, ID3DBlob **);
typedef HRESULT(WINAPI *AssembleFn)(const void *, SIZE_T, const char *, const D3D_SHADER_MACRO *, ID3DInclude *, UINT,
                                    ID3DBlob **, ID3DBlob **);

bool ReadFile(const std::string &path, std::string &out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

bool WriteFile(const std::string &path, const std::vector<uint8_t> &data) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

std::string BaseName(const std::string &path) {
    const size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? path : path.substr(at + 1);
}

// The job that runs, for the report of a crash inside the compiler.
std::string g_current;

LONG WINAPI ReportCrash(EXCEPTION_POINTERS *e) {
    std::fprintf(stderr, "shadercc: %s: the compiler crashed (exception 0x%08lx)\n", g_current.c_str(),
                 static_cast<unsigned long>(e->ExceptionRecord->ExceptionCode));
    std::fflush(stderr);
    ExitProcess(3); // no debugger: a build must end
}

std::string Messages(ID3DBlob *errors) {
    if (!errors) return "";
    std::string text(static_cast<const char *>(errors->GetBufferPointer()), errors->GetBufferSize());
    errors->Release();
    while (!text.empty() && (text.back() == '\0' || text.back() == '\n')) text.pop_back();
    return text;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: shadercc <job file>\n");
        return 2;
    }
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(ReportCrash);
    HMODULE compiler = LoadLibraryA("d3dcompiler_47.dll");
    // Through void (*)(): the cast the compiler accepts between function types.
    typedef void (*AnyFn)();
    CompileFn compile =
        compiler ? reinterpret_cast<CompileFn>(reinterpret_cast<AnyFn>(GetProcAddress(compiler, "D3DCompile"))) : nullptr;
    AssembleFn assemble =
        compiler ? reinterpret_cast<AssembleFn>(reinterpret_cast<AnyFn>(GetProcAddress(compiler, "D3DAssemble"))) : nullptr;
    if (!compile || !assemble) {
        std::fprintf(stderr, "shadercc: d3dcompiler_47.dll with D3DCompile and D3DAssemble not found\n");
        return 1;
    }
    std::ifstream jobs(argv[1]);
    if (!jobs) {
        std::fprintf(stderr, "shadercc: cannot read %s\n", argv[1]);
        return 1;
    }
    int failed = 0, done = 0;
    std::string line;
    while (std::getline(jobs, line)) {
        std::istringstream words(line);
        std::string tool, profile, lower, source, output, define;
        if (!(words >> tool >> profile >> lower >> source >> output)) continue;
        std::vector<std::string> defines;
        while (words >> define) defines.push_back(define);
        std::vector<std::string> names, values;
        for (const std::string &d : defines) {
            const size_t eq = d.find('=');
            names.push_back(d.substr(0, eq));
            values.push_back(eq == std::string::npos ? "1" : d.substr(eq + 1));
        }
        std::vector<D3D_SHADER_MACRO> macros;
        for (size_t i = 0; i < names.size(); ++i) macros.push_back({names[i].c_str(), values[i].c_str()});
        macros.push_back({nullptr, nullptr});

        std::string text;
        if (!ReadFile(source, text)) {
            std::fprintf(stderr, "shadercc: %s: cannot read %s\n", output.c_str(), source.c_str());
            ++failed;
            continue;
        }
        const std::string sourceName = BaseName(source);
        g_current = output;
        ID3DBlob *code = nullptr, *errors = nullptr;
        HRESULT hr;
        if (tool == "compile")
            hr = compile(text.data(), text.size(), sourceName.c_str(), macros.data(), nullptr, "main", profile.c_str(), 0,
                         0, &code, &errors);
        else
            hr = assemble(text.data(), text.size(), sourceName.c_str(), macros.data(), nullptr, 0, &code, &errors);
        const std::string messages = Messages(errors);
        if (FAILED(hr) || !code) {
            std::fprintf(stderr, "shadercc: %s: %s failed (0x%08lx)\n%s\n", output.c_str(), tool.c_str(),
                         static_cast<unsigned long>(hr), messages.c_str());
            if (code) code->Release();
            ++failed;
            continue;
        }
        const uint8_t *bytes = static_cast<const uint8_t *>(code->GetBufferPointer());
        std::vector<uint8_t> blob(bytes, bytes + code->GetBufferSize());
        code->Release();
        std::string why;
        if (lower == "1" && !LowerKillTarget(blob, &why)) {
            std::fprintf(stderr, "shadercc: %s: %s\n", output.c_str(), why.c_str());
            ++failed;
            continue;
        }
        if (!WriteFile(output, blob)) {
            std::fprintf(stderr, "shadercc: cannot write %s\n", output.c_str());
            ++failed;
            continue;
        }
        ++done;
    }
    std::printf("shadercc: %d programs built, %d failed\n", done, failed);
    return failed ? 1 : 0;
}
