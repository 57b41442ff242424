# Shader sources stay real files in shaders/; the build turns each into a
# string constant so the program carries them and compiles them at run time.
function(ostvale_embed_shaders target dir)
  file(GLOB shader_files CONFIGURE_DEPENDS
       ${dir}/*.glsl ${dir}/*.comp ${dir}/*.vert ${dir}/*.frag)
  set(out ${CMAKE_BINARY_DIR}/generated/shaders/embedded.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} "-DFILES=${shader_files}"
            -P ${CMAKE_SOURCE_DIR}/cmake/EmbedShadersScript.cmake
    DEPENDS ${shader_files} ${CMAKE_SOURCE_DIR}/cmake/EmbedShadersScript.cmake
    COMMENT "Embedding shader sources"
    VERBATIM)
  add_library(${target} STATIC ${out} ${CMAKE_SOURCE_DIR}/shaders/embedded.h)
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
endfunction()
