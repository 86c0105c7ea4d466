# SPDX-License-Identifier: Apache-2.0
cmake_minimum_required(VERSION 3.25)
# The Java codec's Maven artifact as an application developer takes it.
#
# cmake -DMODE=<layout|maven|gradle|reproducible> -DBUILD_DIR=<build under test>
#       -DSOURCE_DIR=<tree> -DWORK_DIR=<scratch> -DDATADIR=<CMAKE_INSTALL_DATADIR>
#       -DVERSION=<x.y.z> -DJAVA=<java> -DJAR=<jar tool> [-DMVN=<mvn>] [-DGRADLE=<gradle>]
#       [-DGENERATOR=<generator>] -P check_artifact.cmake
# layout: the build's `java` install component in a fresh prefix holds exactly
#   the Maven repository Debian's layout asks for, its links, POMs and jars
#   (manifest, licence, classes, sources, javadoc).
# maven, gradle: a consumer built offline from docs/client.md's lines against
#   that install, then run.
# reproducible: the jars of two fresh builds are the same bytes, every entry at
#   the fixed date; and the jar step puts SOURCE_DATE_EPOCH's date on a jar.
set(group_dir org/zelrtp)
set(artifact zelrtp-client)
set(repo_dir maven-repo/${group_dir}/${artifact})
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# Runs a command; stops with what it said when it fails or runs past `limit` seconds.
function(run limit)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT ${limit})
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " shown "${ARGN}")
    message(FATAL_ERROR "failed (${rc}): ${shown}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

function(install_java prefix)
  run(300 ${CMAKE_COMMAND} --install ${BUILD_DIR} --component java --prefix ${prefix})
endfunction()

# The consumer's output: two frames, then the malformed one's values and text.
set(consumer_says "frame 0x1234, 3 bytes
frame 0x0042, 0 bytes
FRAME_TYPE 9 at 13: malformed frame at stream offset 13: frame type 9
")
function(check_consumer out tool)
  if(NOT out STREQUAL consumer_says)
    message(FATAL_ERROR "the ${tool} consumer printed\n${out}\nwant\n${consumer_says}")
  endif()
  message(STATUS "the ${tool} consumer built offline against the installed artifact and ran")
endfunction()

# docs/client.md's lines for `tool`, which must name the header's version.
function(doc_lines marker version_text out)
  include(${SOURCE_DIR}/tests/readme/readme_block.cmake)
  file(READ ${SOURCE_DIR}/docs/client.md text)
  zelrtp_readme_block("${text}" "doc-example: ${marker}" block)
  string(FIND "${block}" "${version_text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "docs/client.md's ${marker} lines do not name ${version_text}, "
            "the version include/zelrtp.h gives:\n${block}")
  endif()
  set(${out} "${block}" PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "layout")
  set(prefix ${WORK_DIR}/prefix)
  install_java(${prefix})
  set(share ${prefix}/${DATADIR})
  set(jar java/${artifact}-${VERSION}.jar)
  set(release ${repo_dir}/${VERSION}/${artifact}-${VERSION})
  set(debian ${repo_dir}/debian/${artifact}-debian)
  # Every file, and nothing else: links as what they point at, relative to their own directory.
  set(want_links
    "java/${artifact}.jar -> ${artifact}-${VERSION}.jar"
    "${release}.jar -> ../../../../../${jar}"
    "${debian}.jar -> ../../../../../${jar}")
  set(want_files ${jar} ${release}.pom ${release}-sources.jar ${release}-javadoc.jar ${debian}.pom)
  file(GLOB_RECURSE all LIST_DIRECTORIES false RELATIVE ${prefix} ${prefix}/*)
  set(links "")
  set(files "")
  foreach(f ${all})
    file(RELATIVE_PATH in_share ${share} ${prefix}/${f})
    if(IS_SYMLINK ${prefix}/${f})
      file(READ_SYMLINK ${prefix}/${f} to)
      list(APPEND links "${in_share} -> ${to}")
      file(REAL_PATH ${prefix}/${f} real)
      if(NOT real STREQUAL ${share}/${jar})
        message(FATAL_ERROR "${in_share} resolves to ${real}, not ${share}/${jar}")
      endif()
    else()
      list(APPEND files ${in_share})
    endif()
  endforeach()
  foreach(kind links files)
    list(SORT ${kind})
    list(SORT want_${kind})
    if(NOT ${kind} STREQUAL want_${kind})
      string(REPLACE ";" "\n  " got "${${kind}}")
      string(REPLACE ";" "\n  " want "${want_${kind}}")
      message(FATAL_ERROR "the java component installs these ${kind}:\n  ${got}\nwant, under ${DATADIR}/:\n  ${want}")
    endif()
  endforeach()

  foreach(pom ${release}.pom:${VERSION} ${debian}.pom:debian)
    string(REPLACE : ";" pom ${pom})
    list(GET pom 0 file)
    list(GET pom 1 version)
    file(READ ${share}/${file} text)
    foreach(element "<groupId>org.zelrtp</groupId>" "<artifactId>${artifact}</artifactId>"
            "<version>${version}</version>" "<packaging>jar</packaging>")
      string(FIND "${text}" "${element}" at)
      if(at EQUAL -1)
        message(FATAL_ERROR "${file} has no ${element}:\n${text}")
      endif()
    endforeach()
  endforeach()

  # What each jar holds: the licence and notice as the tree has them, and its own part.
  file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}/client/java ${SOURCE_DIR}/client/java/org/*.java)
  foreach(j ${jar} ${release}-sources.jar ${release}-javadoc.jar)
    set(x ${WORK_DIR}/x/${j})
    file(ARCHIVE_EXTRACT INPUT ${share}/${j} DESTINATION ${x})
    foreach(legal LICENSE NOTICE)
      execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SOURCE_DIR}/${legal} ${x}/META-INF/${legal}
                      RESULT_VARIABLE differs)
      if(differs)
        message(FATAL_ERROR "${j} has no META-INF/${legal} the same as the tree's")
      endif()
    endforeach()
    file(GLOB_RECURSE held LIST_DIRECTORIES false RELATIVE ${x} ${x}/org/*)
    list(SORT held)
    set(want "")
    foreach(s ${sources})
      string(REGEX REPLACE "\\.java$" "" class ${s})
      get_filename_component(name ${class} NAME)
      if(j STREQUAL jar)
        # package-info gives no class; a class's nested classes come with it.
        if(NOT name STREQUAL "package-info")
          list(APPEND want ${class}.class)
          file(GLOB nested RELATIVE ${x} ${x}/${class}$*.class)
          list(APPEND want ${nested})
        endif()
      elseif(j MATCHES "-sources")
        list(APPEND want ${s})
      elseif(NOT name STREQUAL "package-info")
        list(APPEND want ${class}.html)
      endif()
    endforeach()
    list(SORT want)
    if(j MATCHES "-javadoc")
      list(REMOVE_ITEM held ${want})  # the package's pages are there too
      foreach(s ${want})
        if(NOT EXISTS ${x}/${s})
          message(FATAL_ERROR "${j} has no ${s}")
        endif()
      endforeach()
    elseif(NOT held STREQUAL want)
      message(FATAL_ERROR "${j} holds\n  ${held}\nwant\n  ${want}")
    endif()
  endforeach()
  file(STRINGS ${WORK_DIR}/x/${jar}/META-INF/MANIFEST.MF manifest)
  foreach(line "Automatic-Module-Name: org.zelrtp.client" "Implementation-Version: ${VERSION}"
          "Implementation-Title: org.zelrtp:${artifact}")
    if(NOT line IN_LIST manifest)
      message(FATAL_ERROR "${jar}'s manifest has no \"${line}\":\n${manifest}")
    endif()
  endforeach()
  message(STATUS "the java component: ${all}")

elseif(MODE STREQUAL "maven")
  install_java(${WORK_DIR}/prefix)
  doc_lines(maven "<version>${VERSION}</version>" lines)
  file(READ ${SOURCE_DIR}/docs/client.md text)
  if(NOT text MATCHES "\n    (mvn [^\n]*-Dmaven\\.repo\\.local=/usr/share/maven-repo[^\n]*)\n")
    message(FATAL_ERROR "docs/client.md gives no mvn command with -Dmaven.repo.local=/usr/share/maven-repo")
  endif()
  set(command ${CMAKE_MATCH_1})
  # Debian's repository, with the artifact in it: a tree of links, so nothing is written there.
  set(repo ${WORK_DIR}/repo)
  file(MAKE_DIRECTORY ${repo}/org)
  file(GLOB top /usr/share/maven-repo/*)
  file(GLOB orgs /usr/share/maven-repo/org/*)
  foreach(entry ${top} ${orgs})
    file(RELATIVE_PATH rel /usr/share/maven-repo ${entry})
    if(NOT rel STREQUAL "org" AND NOT rel STREQUAL "${group_dir}")
      file(CREATE_LINK ${entry} ${repo}/${rel} SYMBOLIC)
    endif()
  endforeach()
  file(CREATE_LINK ${WORK_DIR}/prefix/${DATADIR}/maven-repo/${group_dir} ${repo}/${group_dir} SYMBOLIC)
  set(project ${WORK_DIR}/consumer)
  file(COPY ${SOURCE_DIR}/tests/java/consumer/src DESTINATION ${project})
  string(REGEX REPLACE "\n$" "" lines "${lines}")
  string(REPLACE "\n" "\n    " DOC_LINES "    ${lines}")
  configure_file(${SOURCE_DIR}/tests/java/consumer/pom.xml.in ${project}/pom.xml @ONLY)
  string(REPLACE "/usr/share/maven-repo" "${repo}" command "${command}")
  separate_arguments(command UNIX_COMMAND "${command}")
  list(TRANSFORM command REPLACE "^mvn$" "${MVN}")
  execute_process(COMMAND ${command} WORKING_DIRECTORY ${project} RESULT_VARIABLE rc
                  OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 300)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${command}\n${out}\n${err}")
  endif()
  run(30 ${JAVA} -cp ${project}/target/consumer-1.jar:${repo}/${group_dir}/${artifact}/${VERSION}/${artifact}-${VERSION}.jar
      example.Consumer)
  check_consumer("${out}" Maven)

elseif(MODE STREQUAL "gradle")
  set(prefix ${WORK_DIR}/prefix)
  install_java(${prefix})
  doc_lines(gradle "'org.zelrtp:${artifact}:${VERSION}'" DOC_LINES)
  string(REPLACE "file:///usr/share/maven-repo" "file://${prefix}/${DATADIR}/maven-repo" DOC_LINES "${DOC_LINES}")
  set(project ${WORK_DIR}/consumer)
  file(COPY ${SOURCE_DIR}/tests/java/consumer/src ${SOURCE_DIR}/tests/java/consumer/settings.gradle
       DESTINATION ${project})
  configure_file(${SOURCE_DIR}/tests/java/consumer/build.gradle.in ${project}/build.gradle @ONLY)
  # Its own user home: no cache or daemon of anyone else's.
  run(300 ${GRADLE} --offline --no-daemon --quiet --gradle-user-home ${WORK_DIR}/gradle-home
      --project-dir ${project} run)
  check_consumer("${out}" Gradle)

elseif(MODE STREQUAL "reproducible")
  set(jars ${artifact}.jar ${artifact}-${VERSION}-sources.jar ${artifact}-${VERSION}-javadoc.jar)
  unset(ENV{SOURCE_DATE_EPOCH})
  foreach(b a b)
    run(300 ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/${b} -G ${GENERATOR}
        -DZELRTP_BUILD_TESTS=OFF -DZELRTP_BUILD_EXAMPLES=OFF -DZELRTP_INSTALL=OFF)
    run(300 ${CMAKE_COMMAND} --build ${WORK_DIR}/${b} --target zelrtp_client_java --parallel 4)
  endforeach()
  # Every entry at one date, shown in UTC.
  function(check_dates dir want)
    foreach(j ${jars})
      run(300 ${CMAKE_COMMAND} -E env TZ=UTC ${JAR} tvf ${dir}/client/java/${j})
      string(REGEX REPLACE "\n$" "" lines "${out}")
      string(REPLACE "\n" ";" lines "${lines}")
      list(LENGTH lines count)
      foreach(l ${lines})
        string(FIND "${l}" "${want}" at)
        if(at EQUAL -1)
          message(FATAL_ERROR "${j}: an entry not dated ${want}: ${l}")
        endif()
      endforeach()
      message(STATUS "${j}: ${count} entries, each dated ${want}")
    endforeach()
  endfunction()
  check_dates(${WORK_DIR}/a "Tue Jan 01 00:00:02 UTC 1980")
  foreach(j ${jars})
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/a/client/java/${j}
                    ${WORK_DIR}/b/client/java/${j} RESULT_VARIABLE differs)
    if(differs)
      message(FATAL_ERROR "two builds of one tree give two ${j}")
    endif()
  endforeach()
  message(STATUS "two builds, the same jars: ${jars}")
  # SOURCE_DATE_EPOCH, as the build's jar step meets it (a staging tree of one file).
  set(ENV{SOURCE_DATE_EPOCH} 1700000000)
  file(WRITE ${WORK_DIR}/epoch/in/a.txt "a\n")
  file(WRITE ${WORK_DIR}/epoch/MANIFEST.MF "Implementation-Version: ${VERSION}\n")
  run(300 ${CMAKE_COMMAND} -DJAR=${JAR} -DOUTPUT=${WORK_DIR}/epoch/client/java/epoch.jar -DDIR=${WORK_DIR}/epoch/in
      -DMANIFEST=${WORK_DIR}/epoch/MANIFEST.MF -DDATE_SUPPORTED=ON -P ${SOURCE_DIR}/cmake/ZelrtpJar.cmake)
  set(jars epoch.jar)
  check_dates(${WORK_DIR}/epoch "Tue Nov 14 22:13:20 UTC 2023")

else()
  message(FATAL_ERROR "check_artifact.cmake: MODE is layout, maven, gradle or reproducible, not \"${MODE}\"")
endif()
