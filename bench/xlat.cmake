# The transcoding module's converters beside ICU's ucnv_convertEx and glibc's
# iconv on the same buffers.
find_package(ICU COMPONENTS uc)
if(ICU_FOUND)
  zyn_bench(xlat_transcode SOURCES converter_bench.cpp LIBS zyn_xlat_converters zyn_base ICU::uc)
endif()
