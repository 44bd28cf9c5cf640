# The GTK backend's engine-free rules (load reporting, the page's frames and media capture, who
# started a main-frame request, the navigation gate's held-back addresses, how GTK draws, the
# private folders of the website data, the origin a user script is kept to).
if(TARGET pemvira_shell_gtk_state)
  pemvira_unit_test(shell_gtk_test
    SOURCES gtk/page_frames_test.cpp
            gtk/request_origin_test.cpp
            gtk/gate_protocol_test.cpp gtk/gtk_drawing_choice_test.cpp gtk/private_folder_test.cpp
            gtk/renderer_record_test.cpp gtk/origin_scope_test.cpp
    LIBS pemvira_shell_gtk_state)
endif()
