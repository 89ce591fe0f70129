#include <GL/gl.h>
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_impl_opengl2.h>
#include <imgui_impl_sdl.h>

#include <cstdint>
#include <vector>

#include "platform/window.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// One frame of Dear ImGui with the SDL2 and OpenGL 2 backends on the
// program's own window: a panel is drawn where it was put, nothing else is
// touched, and the GL state the scene drawing relies on is as it was.
TEST(ImGuiFrame, DrawsAPanelOnTheProgramWindow) {
  SDL_setenv("VARDELIX_NO_MODAL", "1", 1);
  ASSERT_TRUE(openWindow("Vardelix", kWidth, kHeight, 16, 0));
  ASSERT_NE(windowHandle, nullptr);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;  // no imgui.ini in the working directory
  ASSERT_TRUE(ImGui_ImplSDL2_InitForOpenGL(windowHandle, renderContext));
  ASSERT_TRUE(ImGui_ImplOpenGL2_Init());

  glViewport(0, 0, kWidth, kHeight);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-1, 1, -1, 1, -1, 1);
  GLdouble projectionBefore[16];
  glGetDoublev(GL_PROJECTION_MATRIX, projectionBefore);
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);

  ImGui_ImplOpenGL2_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(20, 20));
  ImGui::SetNextWindowSize(ImVec2(200, 100));
  ImGui::Begin("Stats");
  ImGui::Text("Tab: menu, help and stats");
  ImGui::End();
  ImGui::Render();
  const ImDrawData* data = ImGui::GetDrawData();
  ASSERT_NE(data, nullptr);
  EXPECT_GT(data->TotalVtxCount, 0);
  EXPECT_EQ(data->DisplaySize.x, kWidth);
  ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());

  std::vector<std::uint8_t> rgb(std::size_t{kWidth} * kHeight * 3);
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  auto red = [&rgb](int x, int yFromTop) {
    return int{rgb[(std::size_t(kHeight - 1 - yFromTop) * kWidth + x) * 3]};
  };
  // The dark panel body, then the white frame around it.
  EXPECT_LT(red(120, 90), 128);
  EXPECT_EQ(red(10, 10), 255);
  EXPECT_EQ(red(300, 90), 255);
  EXPECT_EQ(red(120, 200), 255);

  GLdouble projectionAfter[16];
  glGetDoublev(GL_PROJECTION_MATRIX, projectionAfter);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(projectionAfter[i], projectionBefore[i]) << i;
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], kWidth);
  EXPECT_EQ(viewport[3], kHeight);

  ImGui_ImplOpenGL2_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  closeWindow();
  shutdownWindowSystem();
}

}  // namespace
