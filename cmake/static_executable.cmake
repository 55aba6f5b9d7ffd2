# A fully static executable starts without the dynamic loader's work of finding, mapping and
# relocating libraries, which is most of a short run's time. The thread-start hook's definition of
# pthread_create then needs the C library's own function kept in the link. Sanitizer runtimes
# expect a dynamic program, so sanitizer builds stay dynamic.
function(prc_static_executable target)
    if(NOT PRC_SANITIZE)
        target_link_options(${target} PRIVATE -static-pie -Wl,--undefined=__pthread_create_2_1)
    endif()
endfunction()
