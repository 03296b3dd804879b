/* The page-side scripts of the command bridge, compiled in byte for byte from the .js files beside this one.
   Each blob is followed by its size. */
    .macro embed name, file
    .section .rodata
    .global \name\()_data
    .hidden \name\()_data
    .type \name\()_data, @object
\name\()_data:
    .incbin "\file"
\name\()_end:
    .size \name\()_data, \name\()_end - \name\()_data
    .balign 8
    .global \name\()_size
    .hidden \name\()_size
    .type \name\()_size, @object
\name\()_size:
    .quad \name\()_end - \name\()_data
    .size \name\()_size, 8
    .endm

    embed zs_bridge_page_script, "platform/ipc/bridge_script.js"
    embed zs_bridge_relay_script, "platform/ipc/bridge_relay.js"
    embed zs_bridge_global_script, "platform/ipc/bridge_global.js"

    .section .note.GNU-stack,"",@progbits
